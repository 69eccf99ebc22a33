#!/usr/bin/env python3
"""A link with latency for the benchmarks: a TCP proxy on 127.0.0.1 that forwards every
connection to a target on loopback and holds each chunk of bytes, in either direction, for half
the round-trip time before passing it on, in order.

  latency_proxy.py --target-port P [--target-host 127.0.0.1] [--log FILE]

With --log it writes a line for every chunk of bytes it reads, when it reads it: milliseconds
since it started, the connection's number, "C" from the client or "S" from the server, the
size, and the first 32 bytes in hexadecimal.

It prints the port it listens on, then answers commands read from its standard input, one a line:
  rtt MS    sets the round-trip time from now on; answers "ok"
  count     answers the request/response exchanges so far: a connection's client sending after
            the server has answered (or for the first time) begins one exchange
It ends when its standard input closes.
"""

import argparse
import asyncio
import ipaddress
import sys
import threading


class Link:
    def __init__(self, log):
        self.one_way = 0.0  # seconds
        self.exchanges = 0
        self.connections = 0
        self.log = log
        self.started = None

    def note(self, connection, side, chunk):
        if self.log:
            now = asyncio.get_running_loop().time()
            if self.started is None:
                self.started = now
            self.log.write(
                f"{(now - self.started) * 1000:.3f} {connection} {side} {len(chunk)} "
                f"{chunk[:32].hex()}\n"
            )
            self.log.flush()


async def forward(reader, writer, link, on_chunk):
    """Copies reader to writer, each chunk held until its time has come."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, chunk = await queue.get()
            if chunk is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(chunk)
            await writer.drain()

    delivery = asyncio.create_task(deliver())
    try:
        while True:
            chunk = await reader.read(65536)
            if not chunk:
                break
            on_chunk(chunk)
            queue.put_nowait((loop.time() + link.one_way, chunk))
    except ConnectionError:
        pass
    finally:
        queue.put_nowait((0.0, None))
        try:
            await delivery
        except ConnectionError:
            pass
        writer.close()


async def serve(link, target_host, target_port, ready):
    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(target_host, target_port)
        except OSError:
            client_writer.close()
            return
        link.connections += 1
        number = link.connections
        last = {"side": None}

        def from_client(chunk):
            link.note(number, "C", chunk)
            if last["side"] != "client":
                link.exchanges += 1
            last["side"] = "client"

        def from_server(chunk):
            link.note(number, "S", chunk)
            last["side"] = "server"

        await asyncio.gather(
            forward(client_reader, server_writer, link, from_client),
            forward(server_reader, client_writer, link, from_server),
        )

    server = await asyncio.start_server(connection, "127.0.0.1", 0)
    ready(server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target-host", default="127.0.0.1")
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    # Traffic of the benchmarks stays on this machine.
    if not ipaddress.ip_address(args.target_host).is_loopback:
        sys.exit("latency_proxy.py: the target must be a loopback address")

    link = Link(open(args.log, "w") if args.log else None)
    loop = asyncio.new_event_loop()

    def ready(port):
        print(port, flush=True)

    def commands():
        for line in sys.stdin:
            words = line.split()
            if words[:1] == ["rtt"] and len(words) == 2:
                link.one_way = float(words[1]) / 2000.0
                print("ok", flush=True)
            elif words == ["count"]:
                print(link.exchanges, flush=True)
            else:
                print("unknown command", flush=True)
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=commands, daemon=True).start()
    loop.create_task(serve(link, args.target_host, args.target_port, ready))
    loop.run_forever()


if __name__ == "__main__":
    main()
