#!/usr/bin/env python3
"""Socket peers for end-to-end tests, on 127.0.0.1 (or ::1 with --ipv6) at a port the kernel picks.

Usage: peers.py MODE [--ipv6]
  tcp-echo      sends back what each connection sends
  udp-echo      sends each datagram back to its sender
  http-capture  reads one request per connection, prints it (repr, one line), answers 200 with no body

The first line printed is the port. The peer runs until it is killed (SIGTERM); it reaches nothing but
loopback addresses.
"""
import signal
import socket
import sys
import threading


def bind(kind, ipv6):
    family = socket.AF_INET6 if ipv6 else socket.AF_INET
    s = socket.socket(family, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("::1" if ipv6 else "127.0.0.1", 0))
    return s


def tcp_echo(conn):
    with conn:
        while True:
            data = conn.recv(65536)
            if not data:
                return
            conn.sendall(data)


def http_capture(conn):
    with conn:
        request = b""
        needed = None
        while needed is None or len(request) < needed:
            data = conn.recv(65536)
            if not data:
                break
            request += data
            head = request.find(b"\r\n\r\n")
            if needed is None and head >= 0:
                length = 0
                for line in request[:head].split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value.strip())
                needed = head + 4 + length
        print(repr(request), flush=True)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def serve_tcp(handler, ipv6):
    s = bind(socket.SOCK_STREAM, ipv6)
    s.listen(16)
    print(s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


def serve_udp(ipv6):
    s = bind(socket.SOCK_DGRAM, ipv6)
    print(s.getsockname()[1], flush=True)
    while True:
        data, peer = s.recvfrom(70000)
        s.sendto(data, peer)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    mode, ipv6 = sys.argv[1], "--ipv6" in sys.argv[2:]
    if mode == "tcp-echo":
        serve_tcp(tcp_echo, ipv6)
    elif mode == "udp-echo":
        serve_udp(ipv6)
    elif mode == "http-capture":
        serve_tcp(http_capture, ipv6)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
