#pragma once
// Internal faults: a failed internal check is fault("text"). The installed handler runs at once on
// the faulting thread (the fault hook logs it with a backtrace), then InternalFault unwinds the thread.
// On the UI thread the process then ends; a worker ends only itself (see workers.h).
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

struct FaultInfo {
  std::string location;  // file:line:column where the fault was raised
  std::string message;
};

using FaultHandler = std::function<void(const FaultInfo&)>;

struct InternalFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fault(std::string_view message, std::source_location where = std::source_location::current());

// Runs the current handler for a fault that did not come through fault(), such as an exception
// that escaped a worker.
void report_fault(const FaultInfo& info);

// Replaces the current handler and returns the one it replaces. The first handler is the default
// reporter, which writes the fault to the standard error stream.
FaultHandler set_fault_handler(FaultHandler handler);

// Installs the fault hook over the handler in place: it logs ERROR [panic] "{description}\n{backtrace}"
// and then runs the earlier handler. It also routes std::terminate through it.
void install_fault_hook();

// The text the hook logs for a fault, before the backtrace.
std::string fault_description(const FaultInfo& info);
