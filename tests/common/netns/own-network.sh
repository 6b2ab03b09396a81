#!/bin/sh
# Runs a test program in a user and network namespace of its own, where only
# loopback exists, up, with multicast routed through it: the ports it and the
# programs it starts use (36680, 4433, the relays') are theirs alone, so no
# other program on the machine makes them skip or fail. ORBICON_TEST_NETNS
# tells the test it has the network to itself. Where no namespace can be
# made, the program runs in the host's network and orders itself by its
# port locks.
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up multicast on && ip route add 224.0.0.0/4 dev lo &&
    ORBICON_TEST_NETNS=1 exec "$@"' own-network "$@"
fi
echo "own-network: no user and network namespace here; $1 runs in the host's network" >&2
exec "$@"
