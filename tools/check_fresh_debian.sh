#!/usr/bin/env bash
# Tries the README's two commands as a new user would: on a minimal Debian 12 made from nothing in a
# temporary folder (debootstrap --variant=minbase), as root, with the checkout in root's home (mode 700).
# Too slow for every run of tools/run_tests.sh: run it before a release.
#
#   tools/check_fresh_debian.sh [--keep]
#
# The checkout's last commit is cloned (uncommitted changes are not in it). The machine's apt sources and
# settings, CA bundle and resolver are copied in so that the package registries answer. Everything happens
# inside the folder: the mounts it needs (its own /dev on a tmpfs, /proc, a read-only /sys) live in a
# mount namespace of its own and are unmounted on every way out, and the folder is removed at the end, never
# while anything is mounted in it (kept with --keep, to look at the logs in it).
# Needs root and debootstrap on the machine (apt-get install debootstrap). Its programs share the
# machine's network (ports, abstract sockets such as X displays'): run it when no other tests run there.
set -euo pipefail

keep=0
case "${1:-}" in
  --keep) keep=1 ;;
  "") ;;
  --inside) ;;
  *) echo "usage: tools/check_fresh_debian.sh [--keep]" >&2; exit 2 ;;
esac

checkout="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "check_fresh_debian.sh: run it as root (debootstrap, chroot, mounts)" >&2; exit 1; fi
  command -v debootstrap >/dev/null || { echo "check_fresh_debian.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }
  # A private mount namespace: whatever happens to this script, no mount of it outlives it.
  exec unshare --mount --propagation private -- "$0" --inside "$keep"
fi
keep="$2"

work="$(mktemp -d /var/tmp/efhc-fresh-debian.XXXXXX)"
root="$work/root"
logs="$work/logs"
mkdir -p "$root" "$logs"

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  mounted=()
}
# Ends what the commands left running in there (a test's Xvfb, a dbus daemon), by process id.
end_processes_inside() {
  local p pids=()
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
}
cleanup() {
  end_processes_inside
  unmount_all
  if grep -q " $work" /proc/self/mountinfo; then
    echo "check_fresh_debian.sh: something is still mounted under $work; left in place" >&2
  elif [ "$keep" = 1 ]; then
    echo "check_fresh_debian.sh: kept $work (logs in $logs)"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mount_inside() {  # mount_inside TARGET MOUNT-ARGUMENTS...
  local target="$root/$1"; shift
  [ -e "$target" ] || mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

# The Debian archive the machine itself uses for bookworm.
mirror="$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null | awk '$1 == "bookworm" { print $2; exit }')"
started=$SECONDS
echo "check_fresh_debian.sh: debootstrap --variant=minbase bookworm into $root"
if ! debootstrap --variant=minbase bookworm "$root" ${mirror:+"$mirror"} >"$logs/debootstrap.log" 2>&1; then
  tail -n 30 "$logs/debootstrap.log" >&2
  echo "check_fresh_debian.sh: debootstrap failed" >&2
  exit 1
fi
echo "check_fresh_debian.sh: debootstrap took $((SECONDS - started)) s"

# What lets apt and npm reach their registries from in there.
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/"
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/"
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/"
mkdir -p "$root/etc/ssl/certs" "$root/usr/local/share/ca-certificates"
cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/"
# The machine's own authorities as well, which Debian's ca-certificates keeps in the bundle when setting up
# installs it and makes the bundle anew.
[ ! -d /usr/local/share/ca-certificates ] || cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The kernel's tables to read; its settings (/proc/sys, /sys) cannot be changed from in there.
mount_inside proc -t proc proc
mount_inside proc/sys --bind "$root/proc/sys"
mount -o remount,bind,ro "$root/proc/sys"
mount_inside sys -t sysfs -o ro,nosuid,nodev,noexec sysfs
# A /dev of its own, never the machine's: the few devices a program expects, its own pseudo-terminals
# and shared memory.
mount_inside dev -t tmpfs -o mode=755,size=1m,nosuid tmpfs
for node in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
  read -r name major minor <<<"$node"
  mknod -m 666 "$root/dev/$name" c "$major" "$minor"
done
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount_inside dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts
ln -s pts/ptmx "$root/dev/ptmx"
mount_inside dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs

git clone -q "$checkout" "$root/root/efhc"
git -C "$root/root/efhc" checkout -q "$(git -C "$checkout" rev-parse HEAD)"
echo "check_fresh_debian.sh: cloned $(git -C "$checkout" rev-parse --short HEAD) into /root/efhc (root's home is mode $(stat -c %a "$root/root"))"

# The README's two commands (its first two code lines that start with tools/setup.sh), exactly as printed.
mapfile -t commands < <(sed -n 's/^    \(tools\/setup\.sh.*\)$/\1/p' "$checkout/README.md" | head -n 2)
if [ ${#commands[@]} -ne 2 ]; then
  echo "check_fresh_debian.sh: README.md has no two commands starting with tools/setup.sh" >&2
  exit 1
fi

# A login's environment, and no more. Node trusts only its own list of authorities, not the system's
# bundle: where the machine points it at the bundle (a proxy of its own signs), so does the copy.
chroot_environment=(HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=xterm-256color
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
[ -z "${NODE_EXTRA_CA_CERTS:-}" ] || chroot_environment+=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
in_chroot() {
  # A session of its own: no way back to the terminal this script was started from through /dev/tty.
  setsid --wait chroot "$root" /usr/bin/env -i "${chroot_environment[@]}" "$@"
}

failed=0
report=()
for i in 0 1; do
  command="${commands[i]}"
  log="$logs/command-$((i + 1)).log"
  echo "check_fresh_debian.sh: running in /root/efhc: $command"
  started=$SECONDS
  status=0
  if [ "$i" = 0 ]; then
    # It ends by playing EFHC; with no display, on the terminal. Run it on a pseudo-terminal and press a
    # key once EFHC plays.
    keys="$work/keys"
    rm -f "$keys"; mkfifo "$keys"
    in_chroot script -qfec "cd /root/efhc && $command" /tmp/command-1.typescript <"$keys" >"$log" 2>&1 &
    runner=$!
    exec {key_writer}>"$keys"
    playing=0 keys_sent=0
    while kill -0 "$runner" 2>/dev/null; do
      if [ "$playing" = 0 ]; then
        for p in /proc/[0-9]*; do
          if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && [ "$(cat "$p/comm" 2>/dev/null)" = EFHC ]; then
            playing=$SECONDS
          fi
        done
      elif [ $((SECONDS - playing)) -ge $((3 * (keys_sent + 1))) ]; then
        # A key every 3 s until it ends; a minute of them and it has failed.
        if [ "$keys_sent" -ge 20 ]; then kill "$runner" 2>/dev/null || true; break; fi
        printf q >&"$key_writer"
        keys_sent=$((keys_sent + 1))
      fi
      sleep 1
    done
    wait "$runner" || status=$?
    exec {key_writer}>&-
    [ "$playing" != 0 ] || { echo "check_fresh_debian.sh: EFHC never started playing" >>"$log"; status=1; }
  else
    in_chroot bash -c "cd /root/efhc && $command" </dev/null >"$log" 2>&1 || status=$?
  fi
  took=$((SECONDS - started))
  if [ "$status" = 0 ]; then
    report+=("command $((i + 1)): passed in $took s: $command")
    echo "check_fresh_debian.sh: passed in $took s"
  else
    failed=1
    report+=("command $((i + 1)): FAILED (status $status) after $took s: $command")
    echo "check_fresh_debian.sh: FAILED (status $status) after $took s"
    echo "--- the end of its output ($log):" >&2
    tail -n 60 "$log" >&2
    # The failing tests' names, when ctest ran.
    grep -a -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run)\)' "$log" >&2 || true
  fi
  end_processes_inside
done
printf 'check_fresh_debian.sh: %s\n' "${report[@]}"
exit "$failed"
