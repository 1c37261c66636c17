#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from a fresh corpus. Any crash, leak or sanitizer report fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
cmake -S "$root" -B "$root/build-fuzz" -DCORVEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-fuzz" -j "$(nproc)" --target chunk_fuzz nrb_fuzz native_texture_fuzz
corpus=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$corpus" "$logs"' EXIT
# Seeds, read only: the bundled patches start the reader's fuzzer on valid files, so that it
# reaches the evaluation as well; a native texture body the driver's writer writes (checked by
# glnative_test) starts the native texture reader past its head.
declare -A seeds=([chunk_fuzz]="" [nrb_fuzz]="$root/models"
                  [native_texture_fuzz]="$root/engine/opengl/tests/fuzz/corpus/native_texture")
for target in chunk_fuzz nrb_fuzz native_texture_fuzz; do
    echo "run-fuzz: $target for ${seconds}s"
    log="$logs/$target.log"
    mkdir -p "$corpus/$target"
    # shellcheck disable=SC2086
    if ! "$root/build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=1024 -max_len=4096 -print_final_stats=1 "$corpus/$target" \
        ${seeds[$target]} >"$log" 2>&1; then
        cat "$log"
        echo "run-fuzz: $target failed" >&2
        exit 1
    fi
    tail -n 6 "$log"
done
