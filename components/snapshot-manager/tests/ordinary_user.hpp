#pragma once
// An account that writes any file (the administrator on Linux) cannot show a
// refusal to write a read-only one: such a check runs in a child process that
// becomes an ordinary user. One source file per build.

namespace aw::store::testing {

// Whether a child of this process can become an ordinary user (this one runs
// as the Linux administrator).
bool can_become_ordinary_user();
// In that child: becomes the unprivileged user "nobody"; false when it cannot.
bool become_ordinary_user();

}  // namespace aw::store::testing
