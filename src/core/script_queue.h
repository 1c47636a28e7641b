#pragma once
// The one road from any thread to the page's reader.* calls: queue_script appends to SCRIPT_QUEUE
// and wakes the UI thread (WM_RUN_SCRIPTS to the bubble window); the UI thread hands the waiting
// scripts to the web view, in order, once the page is ready.
#include <functional>
#include <string>

void queue_script(std::string script);

// How queue_script wakes the UI thread; set once at start-up (posting WM_RUN_SCRIPTS).
void set_script_waker(void (*wake)());

// UI thread: when ready, takes out the whole queue and hands each script, in order, to execute
// while the queue stays locked (execute only queues the script in the browser). When not ready
// the scripts stay queued for a later flush.
void flush_script_queue(bool ready, const std::function<void(const std::string&)>& execute);

// Runs f while holding the queue's lock, so a check and an append can be one step (the document
// intake uses this so that a stale job's event never follows a newer document's start).
void with_script_queue_locked(const std::function<void(void (*append)(std::string))>& f);
