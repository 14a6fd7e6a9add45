// Counts every operator new of the test program that links NewCounter.cpp
// (it replaces the global operator new and delete), so a test can show that
// a steady path allocates nothing of its own.
#pragma once

namespace norvista::testing {

long NewCalls();

}  // namespace norvista::testing
