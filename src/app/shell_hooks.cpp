/*
 * Holds the one hook table, built on first use, and counts the open waits, so an inner one ending
 * leaves active() true.
 */
#include "app/shell_hooks.h"

#include <atomic>

ShellHooks& shell_hooks() {
  static ShellHooks hooks;
  return hooks;
}

namespace {
std::atomic<int> NESTED_WAITS{0};
}

NestedWait::NestedWait() { ++NESTED_WAITS; }
NestedWait::~NestedWait() { --NESTED_WAITS; }
bool NestedWait::active() { return NESTED_WAITS.load() > 0; }
