// Hooks of the features that build on the reading: the microphone and the support report. Each
// keeps the reading correct on its own (no microphone, no report) and is replaced whole by its
// feature.

// Microphone.
function micSync() {}
function micSettled() {
  return Promise.resolve();
}

// Support report.
function startReport() {}
function stopReport(why) {}
