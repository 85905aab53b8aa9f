# SPDX-License-Identifier: MIT
# Sourced by the install scripts. Another apt or dpkg (unattended upgrades, a
# second install script) holding the package locks is waited for, up to ten
# minutes, instead of failing the install. apt-get's own DPkg::Lock::Timeout
# covers dpkg's locks only, not the package lists' one that apt-get update
# takes, so the locks are watched here as well.

apt_lock_seconds=600
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# True while some process holds one of the locks: /proc/locks names each held
# lock by device and inode ("fe:00:405102").
apt_locked() {
  local f inode
  for f in "${apt_locks[@]}"; do
    inode=$(stat -c %i "$f" 2>/dev/null) || continue
    awk -v ino="$inode" '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/) {
                             split($i, p, ":"); if (p[3] == ino) found = 1 } } END { exit !found }' /proc/locks &&
      return 0
  done
  return 1
}

# Waits, bounded, until no process holds the locks; one line says so when it
# has to. The command after it still fails if the wait ran out.
apt_wait() {
  apt_locked || return 0
  echo "another apt or dpkg holds the package lock: waiting for it, at most $((apt_lock_seconds / 60)) minutes" >&2
  local waited=0
  while [ "$waited" -lt "$apt_lock_seconds" ] && apt_locked; do
    sleep 2
    waited=$((waited + 2))
  done
}

# apt-get after the wait; a lock taken between the wait and the call is
# waited for by apt-get itself.
apt_get() {
  apt_wait
  ${SUDO:-} apt-get -o DPkg::Lock::Timeout="$apt_lock_seconds" "$@"
}
