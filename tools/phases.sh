# Phase times of a script (sourced by tools/test.sh): phase_begin NAME starts
# a phase and ends the one before, phase_end ends the last, phase_report
# prints each phase's wall time and processor time. The processor time is
# bash's `times` for the shell and the children it has waited for (a
# background job counts in the phase that waits for it).

phase_names=()
phase_walls=()
phase_cpus=()
phase_name=
phase_wall0=
phase_cpu0=

# Seconds of processor time used so far by the shell and its waited-for
# children (user and system).
phase_times_file=$(mktemp)
phase_cpu_now() {
  # `times` runs in this shell (a command substitution would report its own
  # subshell), into a file read afterwards.
  times >"$phase_times_file"
  awk '{
    for (i = 1; i <= NF; i++) {
      t = $i; m = t; sub(/m.*/, "", m); s = t; sub(/^[0-9]+m/, "", s); sub(/s$/, "", s)
      total += m * 60 + s
    }
  } END { printf "%.1f\n", total }' "$phase_times_file"
}

phase_wall_now() { date +%s.%N; }

phase_end() {
  [ -n "$phase_name" ] || return 0
  local wall cpu
  wall=$(awk -v a="$phase_wall0" -v b="$(phase_wall_now)" 'BEGIN { printf "%.1f", b - a }')
  local now
  phase_cpu_now >"$phase_times_file.now"
  now=$(cat "$phase_times_file.now")
  cpu=$(awk -v a="$phase_cpu0" -v b="$now" 'BEGIN { printf "%.1f", b - a }')
  phase_names+=("$phase_name")
  phase_walls+=("$wall")
  phase_cpus+=("$cpu")
  phase_name=
}

phase_begin() {
  phase_end
  phase_name=$1
  phase_wall0=$(phase_wall_now)
  phase_cpu_now >"$phase_times_file.now"
  phase_cpu0=$(cat "$phase_times_file.now")
}

# The processor time of the running phase so far, into phase_so_far.
phase_cpu_so_far() {
  phase_cpu_now >"$phase_times_file.now"
  phase_so_far=$(awk -v a="$phase_cpu0" -v b="$(cat "$phase_times_file.now")" 'BEGIN { printf "%.1f\n", b - a }')
}

phase_report() {
  phase_end
  local i total_wall=0 total_cpu=0
  echo "phase times (wall s, processor s) on $(nproc) cores:"
  for i in "${!phase_names[@]}"; do
    printf '  %-28s %9s %10s\n' "${phase_names[$i]}" "${phase_walls[$i]}" "${phase_cpus[$i]}"
    total_wall=$(awk -v a="$total_wall" -v b="${phase_walls[$i]}" 'BEGIN { printf "%.1f", a + b }')
    total_cpu=$(awk -v a="$total_cpu" -v b="${phase_cpus[$i]}" 'BEGIN { printf "%.1f", a + b }')
  done
  printf '  %-28s %9s %10s\n' "all" "$total_wall" "$total_cpu"
}
