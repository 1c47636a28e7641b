'use strict';
// No form ever navigates the page: the reader's scheme answers every path with the page itself, so
// a submit would reload it and lose the document being read. Each form's own submit handler still
// runs and does the form's work.
document.addEventListener('submit', event => event.preventDefault(), true);
// A script's direct submit() skips the submit event: it goes through requestSubmit() instead.
HTMLFormElement.prototype.submit = function submit() { this.requestSubmit(); };
