#!/usr/bin/env bash
# The namespace lab: a probe host behind one or two routers and a server host,
# all in network namespaces of their own, so that tests cross real routing and
# real NAT without sending anything off this machine.
#
#   lab.sh up NAME [--routers 1|2|3] [--no-nat] [--loss PERCENT] [--nat-timeout S]
#   lab.sh down NAME
#   lab.sh loss-rules HOOK --loss PERCENT   (prints the loss table for HOOK)
#
# Namespaces: NAME-probe, NAME-r1 (NAME-r2), NAME-server.
#   probe  eth0 198.18.1.2/24  --  r1 lan 198.18.1.1/24
#   r1     wan 198.18.2.1/24   --  server eth0 198.18.2.2/24          (one router)
#   r1     wan 198.18.3.1/24   --  r2 lan 198.18.3.2/24
#   r2     wan 198.18.2.1/24   --  server eth0 198.18.2.2/24          (two routers)
#   r2     wan 198.18.4.1/24   --  r3 lan 198.18.4.2/24
#   r3     wan 198.18.2.1/24   --  server eth0 198.18.2.2/24          (three routers)
# The router next to the probe masquerades its wan side unless --no-nat; the
# server knows no route back to the probe's network, so with NAT every reply
# crosses the NAT, and without it the routers route plainly.
#
# Faults of the line, on the router next to the probe:
#   --loss PERCENT    drops that share of UDP datagrams in each direction
#                     (name lookups excepted), at random, with nftables; tc
#                     netem is not available everywhere the lab runs
#   --nat-timeout S   the NAT forgets an idle UDP mapping after S seconds
set -euo pipefail

usage() {
    echo "usage: $0 up|down NAME [--routers 1|2|3] [--no-nat] [--loss PERCENT] [--nat-timeout S]" >&2
    exit 2
}
(($# >= 2)) || usage
action=$1 name=$2
shift 2
routers=1 nat=1 loss=0 nat_timeout=
while (($#)); do
    case $1 in
        --routers) routers=$2; shift 2 ;;
        --no-nat) nat=0; shift ;;
        --loss) loss=$2; shift 2 ;;
        --nat-timeout) nat_timeout=$2; shift 2 ;;
        *) usage ;;
    esac
done

namespaces() { echo "$name-probe $name-r1 $name-r2 $name-r3 $name-server"; }

down() {
    for ns in $(namespaces); do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
        ip netns del "$ns" 2>/dev/null || true
    done
}

# link NS_A IF_A NS_B IF_B: a veth pair between two namespaces. The pair gets
# short temporary names in the root namespace, where names must be unique.
link() {
    local tmp_a="q${RANDOM}a" tmp_b="q${RANDOM}b"
    ip link add "$tmp_a" type veth peer name "$tmp_b"
    ip link set "$tmp_a" netns "$1"
    ip link set "$tmp_b" netns "$3"
    ip -n "$1" link set "$tmp_a" name "$2"
    ip -n "$3" link set "$tmp_b" name "$4"
    ip -n "$1" link set "$2" up
    ip -n "$3" link set "$4" up
}

router() {
    ip netns exec "$1" sysctl -qw net.ipv4.ip_forward=1
}

up() {
    down
    for ns in "$name-probe" "$name-r1" "$name-server"; do ip netns add "$ns"; done
    ((routers >= 2)) && ip netns add "$name-r2"
    ((routers == 3)) && ip netns add "$name-r3"
    for ns in "$name-probe" "$name-r1" "$name-server"; do ip -n "$ns" link set lo up; done
    ((routers >= 2)) && ip -n "$name-r2" link set lo up
    ((routers == 3)) && ip -n "$name-r3" link set lo up

    link "$name-probe" eth0 "$name-r1" lan
    ip -n "$name-probe" addr add 198.18.1.2/24 dev eth0
    ip -n "$name-r1" addr add 198.18.1.1/24 dev lan
    ip -n "$name-probe" route add default via 198.18.1.1
    router "$name-r1"

    local last="$name-r1"
    if ((routers == 3)); then
        link "$name-r1" wan "$name-r2" lan
        ip -n "$name-r1" addr add 198.18.3.1/24 dev wan
        ip -n "$name-r2" addr add 198.18.3.2/24 dev lan
        ip -n "$name-r1" route add default via 198.18.3.2
        router "$name-r2"
        link "$name-r2" wan "$name-r3" lan
        ip -n "$name-r2" addr add 198.18.4.1/24 dev wan
        ip -n "$name-r3" addr add 198.18.4.2/24 dev lan
        ip -n "$name-r2" route add default via 198.18.4.2
        ip -n "$name-r3" route add 198.18.3.0/24 via 198.18.4.1
        router "$name-r3"
        if ((nat == 0)); then
            ip -n "$name-r2" route add 198.18.1.0/24 via 198.18.3.1
            ip -n "$name-r3" route add 198.18.1.0/24 via 198.18.4.1
        fi
        last="$name-r3"
    elif ((routers == 2)); then
        link "$name-r1" wan "$name-r2" lan
        ip -n "$name-r1" addr add 198.18.3.1/24 dev wan
        ip -n "$name-r2" addr add 198.18.3.2/24 dev lan
        ip -n "$name-r1" route add default via 198.18.3.2
        router "$name-r2"
        if ((nat == 0)); then
            ip -n "$name-r2" route add 198.18.1.0/24 via 198.18.3.1
        fi
        last="$name-r2"
    fi
    link "$last" wan "$name-server" eth0
    ip -n "$last" addr add 198.18.2.1/24 dev wan
    ip -n "$name-server" addr add 198.18.2.2/24 dev eth0
    if ((nat == 0)); then
        # Without NAT the server must be able to answer the probe's own address.
        ip -n "$name-server" route add 198.18.0.0/16 via 198.18.2.1
    else
        ip netns exec "$name-r1" nft -f - <<'NFT'
table ip nat {
    chain postrouting {
        type nat hook postrouting priority srcnat; policy accept;
        oifname "wan" masquerade
    }
}
NFT
        # A server that answers from another address than the one asked must
        # still reach the router's public side.
        ip -n "$name-server" route add default via 198.18.2.1
    fi
    if [[ -n $nat_timeout ]]; then
        ip netns exec "$name-r1" sysctl -qw net.netfilter.nf_conntrack_udp_timeout="$nat_timeout" \
            net.netfilter.nf_conntrack_udp_timeout_stream="$nat_timeout"
    fi
    if ((loss > 0)); then
        lab_loss_rules forward "$loss" | ip netns exec "$name-r1" nft -f -
    fi
}

# lab_loss_rules HOOK PERCENT: an nftables table that drops PERCENT of the
# UDP datagrams passing HOOK, except name lookups, which the lab needs to
# start at all.
lab_loss_rules() {
    cat <<NFT
table inet lab_loss {
    chain $1 {
        type filter hook $1 priority filter; policy accept;
        meta l4proto udp udp sport != 53 udp dport != 53 numgen random mod 100 < $2 drop
    }
}
NFT
}

case $action in
    up) up ;;
    down) down ;;
    loss-rules) lab_loss_rules "$name" "$loss" ;;
    *) usage ;;
esac
