# Sourced by the test scripts (POSIX sh). wait_until COMMAND [ARGUMENT...] runs the command every
# tenth of a second until it succeeds (status 0) or the tests' deadline of a minute has passed
# (status 1): the same deadline as tests/support/WaitDeadline.h, reached only on a real fault.
KZ4_WAIT_DEADLINE_SECONDS=60

wait_until() {
  wait_until_end=$(( $(date +%s) + KZ4_WAIT_DEADLINE_SECONDS ))
  until "$@"; do
    [ "$(date +%s)" -lt "$wait_until_end" ] || return 1
    sleep 0.1
  done
}
