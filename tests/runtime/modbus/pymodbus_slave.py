"""A Modbus slave on a serial line, made of pymodbus's framers, request decoder and data store.

Usage: pymodbus_slave.py DEVICE rtu|ascii [CONTROL] [--holding-registers N] [--changing]

Slave 17 answers from holding and input registers 0..199 holding 0x1000 + address, discrete inputs
0..199 set at every third address and coils 0..199, all off at the start; other slaves are ignored.
--holding-registers gives it N holding registers instead of 200; with --changing every holding
register goes up by one each time it is read, so that every poll of it brings a new value.
pymodbus's serial server needs pyserial-asyncio, which the project does not install, so the slave
drives the framer itself on the terminal. Prints READY once the device is open.

CONTROL, a named pipe, takes lines "hr ADDRESS VALUE" that set a holding register (wire address) as
a device's own logic would, each answered with SET on the output once it holds, and lines
"get hr|co ADDRESS" that ask for a holding register's or a coil's value, answered with VALUE and it.
"""

import argparse
import os
import select
import termios
import tty

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.factory import ServerDecoder
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.pdu import ModbusExceptions

SLAVE = 17


def values(count):
    return [(0x1000 + address) & 0xFFFF for address in range(count)]


class ChangingBlock(ModbusSequentialDataBlock):
    """Registers that answer a read and then go up by one."""

    def getValues(self, address, count=1):
        answered = super().getValues(address, count)
        super().setValues(address, [(value + 1) & 0xFFFF for value in answered])
        return answered


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("device")
    parser.add_argument("mode", choices=["rtu", "ascii"])
    parser.add_argument("control", nargs="?")
    parser.add_argument("--holding-registers", type=int, default=200)
    parser.add_argument("--changing", action="store_true")
    args = parser.parse_args()
    framer_class = ModbusRtuFramer if args.mode == "rtu" else ModbusAsciiFramer
    holding_class = ChangingBlock if args.changing else ModbusSequentialDataBlock
    store = ModbusSlaveContext(
        di=ModbusSequentialDataBlock(0, [address % 3 == 0 for address in range(200)]),
        co=ModbusSequentialDataBlock(0, [False] * 200),
        hr=holding_class(0, values(args.holding_registers)),
        ir=ModbusSequentialDataBlock(0, values(200)),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={SLAVE: store}, single=False)
    framer = framer_class(ServerDecoder(), client=None)
    fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)

    def execute(request):
        try:
            response = request.execute(context[request.unit_id])
        except Exception:  # pylint: disable=broad-except
            response = request.doException(ModbusExceptions.SlaveFailure)
        response.unit_id = request.unit_id
        response.transaction_id = request.transaction_id
        os.write(fd, framer.buildPacket(response))

    # Opened for writing too, so that the pipe never reads as ended between two writers.
    control = os.open(args.control, os.O_RDWR) if args.control else None
    pending = b""
    print("READY", flush=True)
    while True:
        ready, _, _ = select.select([fd] + ([control] if control is not None else []), [], [], 1.0)
        if control is not None and control in ready:
            pending += os.read(control, 512)
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.split()
                if words[0] == b"get":
                    table = 3 if words[1] == b"hr" else 1
                    print("VALUE", int(store.getValues(table, int(words[2]), 1)[0]), flush=True)
                else:
                    store.setValues(3, int(words[1]), [int(words[2])])
                    print("SET", flush=True)
        if fd not in ready:
            continue
        data = os.read(fd, 512)
        if not data:
            return
        try:
            framer.processIncomingPacket(data, execute, unit=[SLAVE], single=False)
        except Exception:  # pylint: disable=broad-except
            framer.resetFrame()


if __name__ == "__main__":
    main()
