// How long a test waits for what it waits for before it takes the wait for
// a hang. Every wait ends at its event; this bound is reached only when the
// event never comes, also on a loaded CI machine (two cores beside two dozen
// runnable processes), where a few seconds pass without any fault.
#pragma once

namespace orvtest {

constexpr int kHangMs = 60000;

}  // namespace orvtest
