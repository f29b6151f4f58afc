#!/usr/bin/python3
"""A network relay module of the simulated site: a Modbus TCP server (pymodbus)
whose coils record every write.

Unit ids 1..--units are served, each with --coils coils numbered from 0 as on
the wire. Every coil write (function 5, and 15 for several coils) is appended
to --log as one JSON line, flushed at once:

    {"ms": <unix ms>, "unit": U, "coil": C, "on": true|false}

A write beyond the coils is answered with the illegal-address exception by
pymodbus itself; a request to another unit id is not answered at all.
Prints "listening <bind>:<port>" once it accepts connections (the port bound
when --port is 0); SIGTERM or SIGINT ends it.

Written for the pymodbus of Debian 12 (3.0.0rc1); run with /usr/bin/python3.
"""

import argparse
import asyncio
import json
import logging
import signal
import sys
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer


class RecordingCoils(ModbusSequentialDataBlock):
    """The coils of one unit: pymodbus checks the address range (validate),
    this block writes a log line for each coil it is asked to set."""

    def __init__(self, unit, count, log):
        super().__init__(0, [False] * count)
        self.unit = unit
        self.log = log

    def setValues(self, address, values):  # pylint: disable=invalid-name
        if not isinstance(values, list):
            values = [values]
        ms = int(time.time() * 1000)
        for offset, value in enumerate(values):
            line = {"ms": ms, "unit": self.unit, "coil": address + offset, "on": bool(value)}
            self.log.write(json.dumps(line) + "\n")
        self.log.flush()
        super().setValues(address, values)


def make_context(units, coils, log):
    # zero_mode: the block's addresses are the wire's (pymodbus adds 1 otherwise).
    slaves = {
        unit: ModbusSlaveContext(co=RecordingCoils(unit, coils, log), zero_mode=True)
        for unit in range(1, units + 1)
    }
    return ModbusServerContext(slaves=slaves, single=False)


async def serve(args, context):
    # Made inside the running loop: the server takes the current loop.
    server = ModbusTcpServer(context, address=(args.bind, args.port), allow_reuse_address=True)
    running = asyncio.create_task(server.serve_forever())
    # server.serving is set once the socket listens; the task ends first when binding fails.
    await asyncio.wait({running, server.serving}, return_when=asyncio.FIRST_COMPLETED)
    if running.done():
        print(f"relay_server: cannot listen on {args.bind}:{args.port}: {running.exception()}",
              file=sys.stderr)
        return 1
    port = server.server.sockets[0].getsockname()[1]
    print(f"listening {args.bind}:{port}", flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stop.set)
    await stop.wait()
    try:
        await asyncio.wait_for(server.shutdown(), 2)
    except asyncio.TimeoutError:
        pass  # connections still open: the process ends anyway
    running.cancel()
    return 0


def main():
    parser = argparse.ArgumentParser(description="Modbus TCP relay module that logs its coil writes")
    parser.add_argument("--bind", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=502, help="TCP port (default 502; 0 picks one)")
    parser.add_argument("--log", required=True, help="file the coil writes are appended to, one JSON line each")
    parser.add_argument("--units", type=int, default=4, help="unit ids served: 1..N (default 4)")
    parser.add_argument("--coils", type=int, default=8, help="coils per unit (default 8)")
    parser.add_argument("--verbose", action="store_true", help="pymodbus's own messages on stderr")
    args = parser.parse_args()
    if not 1 <= args.units <= 247 or not 1 <= args.coils <= 65536:
        parser.error("--units takes 1..247, --coils 1..65536")
    # pymodbus sets up logging when imported and reports every closed
    # connection and every exception answer as an error: quiet unless asked.
    logging.getLogger("pymodbus").setLevel(logging.DEBUG if args.verbose else logging.CRITICAL)

    with open(args.log, "a", encoding="utf-8") as log:
        return asyncio.run(serve(args, make_context(args.units, args.coils, log)))


if __name__ == "__main__":
    sys.exit(main())
