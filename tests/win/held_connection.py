#!/usr/bin/env python3
"""Connects to the X server of $DISPLAY and holds the connection before its
set-up while another client comes and goes, then completes the set-up.
Prints "served" when the server then answers it, "dropped" when the server
closed it in the meantime."""
import os
import socket
import subprocess

number = os.environ["DISPLAY"].lstrip(":").split(".")[0]
held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    held.connect("\0/tmp/.X11-unix/X" + number)  # the server's abstract socket
except OSError:
    held.connect("/tmp/.X11-unix/X" + number)
# The other client's requests wake the server, which accepts the held one
# on the way; it is the only complete client, and it leaves.
subprocess.run(["xdotool", "getdisplaygeometry"], check=True, stdout=subprocess.DEVNULL)
try:
    # Set-up request: little-endian, protocol 11.0, no authorisation.
    held.sendall(b"l\0\x0b\0\0\0\0\0\0\0\0\0")
    reply = held.recv(8)
except (BrokenPipeError, ConnectionResetError):
    reply = b""
print("served" if reply[:1] == b"\x01" else "dropped" if not reply else "refused")
