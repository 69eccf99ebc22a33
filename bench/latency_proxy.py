#!/usr/bin/env python3
"""A link with latency for the benchmarks: a TCP proxy on 127.0.0.1 that forwards every
connection to a target on loopback and holds each chunk of bytes, in either direction, for half
the round-trip time before passing it on, in order.

  latency_proxy.py --target-port P [--target-host 127.0.0.1] [--log FILE]

With --log it adds to FILE a line for every chunk of bytes it reads, when it reads it: milliseconds
since it started, the connection's number, "C" from the client or "S" from the server, the
size, and the first 32 bytes in hexadecimal; and a line "# count N" when it answers a count.

It prints the port it listens on, then answers commands read from its standard input, one a line:
  rtt MS    sets the round-trip time from now on; answers "ok"
  count     answers the exchanges so far, the waits for the server as a log of the packets shows
            them: on each connection, the server answering after the client has sent something
            ends one exchange. A packet that the client sends without waiting for its answer (the
            Firebird client's deferred statement release, for one) sees no answer until the
            request that follows it on its connection is answered, so it belongs to that
            request's exchange, however long before it went and whatever went on other
            connections meanwhile.
  row       answers the exchanges in a row so far: those that followed one another, an exchange
            that overlapped one counted already (on another connection) not counted again. It is
            what a client that overlaps the waits of its connections waits for one after the
            other.
It ends when its standard input closes.
"""

import argparse
import asyncio
import ipaddress
import sys
import threading
import time


class Link:
    def __init__(self, log):
        self.one_way = 0.0  # seconds
        self.exchanges = 0
        # The exchanges in a row, and when the last one counted among them ended.
        self.in_a_row = 0
        self.row_ended = 0.0
        self.connections = 0
        self.log = log
        self.log_lock = threading.Lock()
        self.started = time.monotonic()

    def write(self, line):
        if self.log:
            with self.log_lock:
                self.log.write(line + "\n")
                self.log.flush()

    def note(self, connection, side, chunk):
        if self.log:
            now = (time.monotonic() - self.started) * 1000
            self.write(f"{now:.3f} {connection} {side} {len(chunk)} {chunk[:32].hex()}")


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
        # Whether the client has sent something that the server has not answered yet, and when it
        # sent the last of it: the request that the answer is for (a packet sent without waiting
        # may have gone long before).
        asked = {"unanswered": False, "since": 0.0}

        def from_client(chunk):
            link.note(number, "C", chunk)
            asked["since"] = time.monotonic()
            asked["unanswered"] = True

        def from_server(chunk):
            link.note(number, "S", chunk)
            if asked["unanswered"]:
                link.exchanges += 1
                # Taken in the order they end, an exchange whose request went once the last one
                # counted had ended follows it; one whose request went before overlapped it.
                if asked["since"] >= link.row_ended:
                    link.in_a_row += 1
                    link.row_ended = time.monotonic()
            asked["unanswered"] = False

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

    link = Link(open(args.log, "a") if args.log else None)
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
                count = link.exchanges
                link.write(f"# count {count}")
                print(count, flush=True)
            elif words == ["row"]:
                count = link.in_a_row
                link.write(f"# row {count}")
                print(count, flush=True)
            else:
                print("unknown command", flush=True)
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=commands, daemon=True).start()
    loop.create_task(serve(link, args.target_host, args.target_port, ready))
    loop.run_forever()


if __name__ == "__main__":
    main()
