// What this process may do beyond an ordinary user's files: make a mount
// namespace, mount, be another user, start an X server, be denied by a
// file's mode. CI runs the suite as root in places
// where root may not do all of it (a container without CAP_SYS_ADMIN, a
// chroot, whose "/" is no mount point a namespace can make private), so
// a test never takes root to mean it may: it asks here, where each right
// is tried once a process the way the tests then use it, and skips the
// row with the reason given.
#pragma once

#include <string>

namespace orvtest {

enum class TFacility {
  MountNamespace,      // unshare -m, then a tmpfs mounted in it
  UserMountNamespace,  // unshare -rm (a user namespace of its own), then a tmpfs mounted in it
  Mount,               // a tmpfs mounted in this process's own namespace
  OtherUser,           // nobody (65534) and a user no account has: files given to them, a process become them,
                       // what they hold looked into and removed past its mode
  XServer,             // an X server of the test's own (Xvfb) that serves its display
  ModesDeny,           // a file's mode denies this process (no right that passes over it, as root's)
};

// "" when the facility works here; else why not, to be said where the
// test leaves its row out.
std::string Missing(TFacility facility);
inline bool Have(TFacility facility) { return Missing(facility).empty(); }

}  // namespace orvtest

// Leaves the current test out, with the reason, when the facility is not there.
#define ORV_SKIP_WITHOUT(facility)                                                 \
  do {                                                                             \
    if (const std::string orvMissing_ = ::orvtest::Missing(facility); !orvMissing_.empty()) \
      GTEST_SKIP() << orvMissing_;                                                 \
  } while (0)
