#!/bin/sh
# config_in_game_test.sh BUILD_DIR -- the configuration in the real game:
# a home folder holding "config" with laps=3 and a first-person height, the
# game started on a track without a display (SDL's offscreen driver) and
# closed by SIGTERM once it runs; the log shows the settings it took, and
# the file is rewritten at exit with the same values and the track chosen
# on the command line.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home/Vortrak
mkdir -p "$home"
printf 'laps=3\nfirst_person_height=0.5\nskill=Expert\nnot a setting\n' >"$home/config"

fail() { echo "FAIL: $*"; cat "$home/lastlog.txt" 2>/dev/null | tail -20; exit 1; }

XDG_DATA_HOME=$scratch/home SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=dummy \
    "$build/game/vortrak" --nosound --track claycreek >"$scratch/out.txt" 2>&1 &
pid=$!
# Running once the start-up is through (up to 60 s on a loaded machine).
tries=0
until grep -q "Working set" "$home/lastlog.txt" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -le 600 ] || { kill -TERM $pid; fail "the game did not get through its start-up"; }
    kill -0 $pid 2>/dev/null || fail "the game ended during start-up"
    sleep 0.1
done
kill -TERM $pid
status=0
wait $pid || status=$?
[ $status -eq 0 ] || fail "exit status $status after SIGTERM"

grep -q "Configuration '.*config' read (0 lines skipped): .* 3 laps, .* skill Expert, 1st person height 0.5" \
    "$home/lastlog.txt" || fail "the log does not show the settings of the file"
grep -q "Closing input devices" "$home/lastlog.txt" || fail "no shutdown in the log"
for line in "laps=3.000000" "first_person_height=0.500000" "skill=Expert" "track=claycreek"; do
    grep -qx "$line" "$home/config" || fail "'$line' missing from the rewritten file"
done
grep -q "not a setting" "$home/config.~1~" || fail "the old file was not kept as the backup"
echo "ok"
