#pragma once
// The export buffer: the page sends the document's clips one message at a time, and they wait
// here, decoded, until "export-end:" takes them for the export thread. UI thread only; the lock
// guards against any other caller.
#include <string>
#include <string_view>
#include <vector>

struct ExportState {
  enum class Kind {
    collecting,  // clips in arrival order
    failed,      // error holds the first failure of this export
    abandoned,   // a new document came: what still arrives of the old export is dropped
  };
  Kind kind = Kind::collecting;
  std::vector<std::string> clips;
  std::string error;
};

// text: one clip in Base64. Decoded before the lock is taken.
void append_export_clip(std::string_view text);
// The whole state; the buffer is left collecting, empty.
ExportState take_export_clips();
// "export-begin": collecting, empty.
void reset_export();
// A new document: the old document's export must not end in a file, even a shorter one.
void abandon_export();
