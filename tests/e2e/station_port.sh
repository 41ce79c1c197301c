# Sourced by the station e2e scripts. station_port FILE: waits up to 10 s for
# the station writing FILE to say "listening on ADDR:PORT" and prints PORT
# (nothing when it never does).
station_port() {
  local port=
  for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$1" 2>/dev/null)
    [ -n "$port" ] && break
    sleep 0.05
  done
  echo "$port"
}
