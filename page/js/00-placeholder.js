"use strict";
// Stand-in until the page itself arrives: announce the page so queued calls can run.
window.ipc.postMessage("settings-get");
window.ipc.postMessage("reader-ready");
