// Hooks of the features that build on the reading: the support report. It keeps the reading
// correct on its own (no report) and is replaced whole by its feature.

// Support report.
function startReport() {}
function stopReport(why) {}
