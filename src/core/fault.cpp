/*
 * Turns a failed check into a report followed by an exception. fault shortens the call site,
 * passes it with the message to report_fault and then throws InternalFault, so the report is made
 * on the faulting thread before anything unwinds. The handler is one shared function guarded by
 * HANDLER_LOCK. install_fault_hook wraps whichever handler is in place at that moment, so a
 * handler set afterwards replaces the hook instead of joining it.
 */
#include "core/fault.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "common/platform.h"
#include "core/log.h"

static void default_reporter(const FaultInfo& info) {
  std::fprintf(stderr, "%s\n", fault_description(info).c_str());
  std::fflush(stderr);
}

static std::mutex HANDLER_LOCK;
static FaultHandler& current_handler() {
  static FaultHandler handler = default_reporter;
  return handler;
}

static FaultHandler handler_copy() {
  std::lock_guard<std::mutex> hold(HANDLER_LOCK);
  return current_handler();
}

FaultHandler set_fault_handler(FaultHandler handler) {
  std::lock_guard<std::mutex> hold(HANDLER_LOCK);
  FaultHandler previous = std::move(current_handler());
  current_handler() = std::move(handler);
  return previous;
}

std::string fault_description(const FaultInfo& info) {
  return "faute interne à " + info.location + " :\n" + info.message;
}

void report_fault(const FaultInfo& info) {
  // Runs a copy with HANDLER_LOCK already released, because the mutex is not recursive: a handler
  // that raised a fault or changed the handler under the lock would block itself.
  FaultHandler handler = handler_copy();
  if (handler) handler(info);
}

static std::string short_location(const std::source_location& where) {
  std::string file = where.file_name();
  // Keep the path from the source tree's top folder on; where it was built says nothing to a reader.
  for (const char* top : {"/src/", "/tests/", "\\src\\", "\\tests\\"}) {
    size_t found = file.rfind(top);
    if (found != std::string::npos) {
      file = file.substr(found + 1);
      break;
    }
  }
  return file + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

void fault(std::string_view message, std::source_location where) {
  FaultInfo info{short_location(where), std::string(message)};
  report_fault(info);
  throw InternalFault(info.message);
}

static std::terminate_handler PREVIOUS_TERMINATE = nullptr;

static void on_terminate() {
  std::string message = "arrêt sur une exception non rattrapée";
  if (std::exception_ptr escaped = std::current_exception()) {
    try {
      // Rethrowing is the way to learn the type behind an exception_ptr; the catch clauses then
      // choose the message.
      std::rethrow_exception(escaped);
    } catch (const InternalFault&) {
      message.clear();  // already reported where it was raised
    } catch (const std::exception& e) {
      message += " : " + std::string(e.what());
    } catch (...) {
    }
  }
  if (!message.empty()) report_fault({"std::terminate", message});
  if (PREVIOUS_TERMINATE) PREVIOUS_TERMINATE();
  std::abort();
}

void install_fault_hook() {
  std::lock_guard<std::mutex> hold(HANDLER_LOCK);
  FaultHandler previous = std::move(current_handler());
  current_handler() = [previous](const FaultInfo& info) {
    std::string backtrace = platform::capture_backtrace();
    write_log(LogLevel::error, "panic", fault_description(info) + "\n" + backtrace);
    if (previous) previous(info);
  };
  PREVIOUS_TERMINATE = std::set_terminate(on_terminate);
}
