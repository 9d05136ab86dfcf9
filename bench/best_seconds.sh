# Sourced by the capture benchmarks. best_seconds COMMAND...: the best wall time
# in seconds of $runs runs; the capture stops at --until, so exit status 3 is the
# expected one. $bench_name names the benchmark in an error.
best_seconds() {
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s.%N)
        status=0
        "$@" >/dev/null || status=$?
        end=$(date +%s.%N)
        if [ "$status" -ne 3 ]; then
            echo "$bench_name: $* exited with $status" >&2
            exit 1
        fi
        took=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" -eq 1 ]; then best=$took; fi
        i=$((i + 1))
    done
    printf '%.3f' "$best"
}
