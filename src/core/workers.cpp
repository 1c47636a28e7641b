/*
 * Runs work on detached threads behind a guard that turns an escaping exception into a fault
 * report.
 */
#include "core/workers.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/fault.h"

bool run_guarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const InternalFault&) {
    // Reported where it was raised.
  } catch (const std::exception& e) {
    report_fault({"worker thread", e.what()});
  } catch (...) {
    report_fault({"worker thread", "exception inconnue"});
  }
  return false;
}

bool spawn_worker(std::function<void()> body) {
  try {
    // The guard is needed here because an exception leaving a thread's function would call
    // std::terminate and end the whole process.
    std::thread([body = std::move(body)] { run_guarded(body); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void spawn_worker_or_fault(std::function<void()> body) {
  if (!spawn_worker(std::move(body))) fault("failed to spawn thread");
}

