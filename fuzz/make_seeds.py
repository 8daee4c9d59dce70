#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a small well-formed input (or one just off it) built here, so the
fuzzer starts from the shapes the readers and decoders expect. Run it again
after changing a seed; the files are committed."""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("cp1252")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- config.xml -------------------------------------------------------------
with open(os.path.join(EXAMPLES, "config.xml"), "rb") as f:
    config = f.read()
write("fuzz_profile_file", "examples", config)
head, rest = config.split(b"<Profiles>", 1)
profiles = re.findall(rb"<Profile>.*?</Profile>", rest, re.S)
for i, p in enumerate(profiles):
    write("fuzz_profile_file", "profile%d" % i,
          head + b"<Profiles>\n" + p + b"\n</Profiles>\n</KLV20MorvaneProfile>\n")
write("fuzz_profile_file", "minimal",
      "<KLV20MorvaneProfile><Profiles><Profile><Name>A</Name><LoggerType>10</LoggerType>"
      "<Interval>16385</Interval><Limits><Min0>-1.5</Min0><Max0>1e3</Max0></Limits>"
      "</Profile></Profiles></KLV20MorvaneProfile>")
write("fuzz_profile_file", "timed",
      "<KLV20MorvaneProfile><Profiles><Profile><Name>T\xb0</Name><LoggerType>11</LoggerType>"
      "<StartMode>3</StartMode><Start>1711846800</Start><Stop>1711933200</Stop>"
      "<Cts><Active>1</Active><SimulationEntries>1</SimulationEntries><SimulationEntry>"
      "<Display>ABCDE</Display><SimulationCoeffient>0.5</SimulationCoeffient></SimulationEntry>"
      "</Cts></Profile></Profiles></KLV20MorvaneProfile>")

# --- input reports ----------------------------------------------------------
ADDRESS = bytes(9)


def ack(status):
    return bytes([0x40, 3]) + ADDRESS + bytes([status])


def data_packet(body, length=None):
    n = len(body) if length is None else length
    return bytes([0x80, 3]) + ADDRESS + struct.pack("<I", n) + body


def reports(packet, length):
    """The input reports of one packet: ID byte 0, then length-1 bytes each."""
    out = b""
    step = length - 1
    for i in range(0, max(len(packet), 1), step):
        part = packet[i:i + step]
        out += b"\x00" + part + bytes(step - len(part))
    return out


def hid_seed(length, per_read, packets):
    return bytes([(length - 2) % 130, per_read - 1]) + b"".join(reports(p, length) for p in packets)


write("fuzz_hid_packet", "ack_then_data",
      hid_seed(65, 8, [ack(0x80), ack(0), data_packet(bytes(range(200)))]))
write("fuzz_hid_packet", "short_reports", hid_seed(9, 3, [ack(0xA0), data_packet(b"\x0a\x00")]))
write("fuzz_hid_packet", "command_and_unknown",
      hid_seed(17, 1, [bytes([0x00, 3]) + ADDRESS + b"\x84\x0c\x00", b"\x7f\x01", ack(0)]))
write("fuzz_hid_packet", "long_announced", hid_seed(65, 16, [data_packet(b"\x01" * 70, 5000)]))

# --- command answers --------------------------------------------------------
# Per command: command number, argument, then the link's answers: 0 status
# (acknowledge), 1 length body (data packet), 2 time-out, 3 command packet,
# 4 kind (unknown packet).


def ack_answer(status=0):
    return bytes([0, status])


def data_answer(body):
    return bytes([1]) + struct.pack("<H", len(body)) + body


def command(which, arg, *answers):
    return bytes([which, arg]) + b"".join(answers)


write("fuzz_command_answers", "identity",
      command(0, 0, ack_answer(), data_answer(b"\x0a\x00")) +
      command(1, 0, ack_answer(), data_answer(struct.pack("<I", 1001) + bytes(26))) +
      command(2, 0, ack_answer(), data_answer(struct.pack("<IHB", 1577836800, 136, 4))) +
      command(3, 0, ack_answer(), data_answer(b"\xff" * 32)))
write("fuzz_command_answers", "records",
      command(7, 1, ack_answer(), data_answer(bytes(25))) +
      command(13, 0, ack_answer(), data_answer(bytes([1, 2]) + bytes(72))) +
      command(29, 0, ack_answer(), data_answer(struct.pack("<IIII", 1, 0, 5, 6))) +
      command(37, 0, ack_answer(), data_answer(bytes([6]) + struct.pack("<I", 0x21) + bytes(6))))
write("fuzz_command_answers", "texts",
      command(35, 0, ack_answer(), data_answer(b"\x00\x00\x00\x02ab\x01c")) +
      command(40, 1, ack_answer(), data_answer(b"\x04Room")) +
      command(45, 1, ack_answer(), data_answer(b"Line one" + bytes(24))) +
      command(34, 0, ack_answer(), data_answer(bytes(81) + b"\x03xyz")))
write("fuzz_command_answers", "tables",
      command(49, 0, ack_answer(), data_answer(b"\x01" + bytes(10))) +
      command(50, 0, ack_answer(), data_answer(b"\x01" + bytes(9))) +
      command(51, 0, ack_answer(), data_answer(b"\x01\x01" + bytes(5))) +
      command(12, 0, ack_answer(), data_answer(b"\x01" + bytes(16) + bytes(4))) +
      command(46, 0, ack_answer(), data_answer(b"\x02\x02" + bytes(4))))
write("fuzz_command_answers", "faults",
      command(0, 0, ack_answer(0x80), ack_answer(0xA0)) +
      command(4, 0, bytes([2]), bytes([3])) +
      command(5, 3, ack_answer(), bytes([4, 0x20])) +
      command(22, 1, ack_answer(), data_answer(b"\x05\x03ab")) +
      command(56, 4, ack_answer()))

# --- language packages and layouts ------------------------------------------
for name in ("English.lng", "English_101.lng", "Chinese_101.lng", "Standard.lyt",
             "ColdChain_101.lyt"):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        write("fuzz_resource_files", name, f.read())
write("fuzz_resource_files", "lng_format_101_no_flag", struct.pack("<8h", 76, 78, 71, 101, 1, 7, 0, 0))
write("fuzz_resource_files", "lyt_name_cut", struct.pack("<5h", 76, 89, 84, 101, 0) + b"Short")

# --- update index and settings ----------------------------------------------
write("fuzz_update_index", "index",
      "[KLV 20]\r\nCurrentPackage1=KLV20FW_1.27.pkg\r\n[KLV 21]\r\nCurrentPackage1=KLV21FW_1.40.pkg\r\n")
write("fuzz_update_index", "index_odd",
      "; comment\n[klv 20]\ncurrentpackage1 = KLV20FW_2.01 a\\nb.pkg\n[KLV 21\nCurrentPackage1=../x\n")
with open(os.path.join(EXAMPLES, "morvane.ini"), "rb") as f:
    write("fuzz_update_index", "settings_example", f.read())
write("fuzz_update_index", "settings",
      "[Update]\nFirmwareBaseUrl=https://example.org/fw\nFirmwarePackageFolder=/tmp/p\n"
      "UpdaterPublicKey=" + "0f" * 32 + "\n")

# --- profile values -----------------------------------------------------------
# FuzzedDataProvider input: any bytes give a profile; a few lengths and patterns.
write("fuzz_profile_checks", "zeros", bytes(400))
write("fuzz_profile_checks", "ones", b"\xff" * 400)
write("fuzz_profile_checks", "counting", bytes(range(256)) * 3)

# --- simulated logger lists ----------------------------------------------------
write("fuzz_simulation_plan", "list",
      '[{"model": "KLV21", "serial": 42, "firmware": 1364, "password": "abc"},\n'
      ' {"model": 10, "busy_acks": 2, "error_command": "0x1040", "error_status": 161},\n'
      ' {"unplug_after_reports": 30, "report_latency_ms": 1.5, "single_use": true}]')
write("fuzz_simulation_plan", "nested", '[{"model": null}, [1, -2.5e3, "\\u00b0\\n"], {}]')
