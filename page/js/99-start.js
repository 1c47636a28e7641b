// End of the page's start: the saved settings first (so the theme is right before anything is
// opened), then the program may run the calls it queued.
bootSound();
renderChat();
askSettings('settings-get', null);
post('reader-ready');
