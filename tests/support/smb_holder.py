#!/usr/bin/python3 -I
# An SMB2 client that holds files of a share as a Windows Jet program does:
# open for reading and writing with a share mode, optionally under a batch
# oplock and with an exclusive byte-range lock (Jet locks bytes far beyond
# the end of the file). Prints "ready" once everything is held, then waits
# for "quit" or the end of its input, closes its files and logs off.
# Runs under Debian's /usr/bin/python3, which has impacket (python3-impacket).
#
#   smb_holder.py --port N --share NAME [--user U --password P]
#                 (--open PATH [--deny-write] [--create] [--batch-oplock]
#                              [--lock OFFSET:LENGTH])...
# The options after an --open apply to that file.
import sys

from impacket import smb3structs as s2
from impacket.nt_errors import STATUS_SUCCESS
from impacket.smbconnection import SMBConnection

SMB2_DIALECTS = (s2.SMB2_DIALECT_002, s2.SMB2_DIALECT_21, s2.SMB2_DIALECT_30,
                 s2.SMB2_DIALECT_302, s2.SMB2_DIALECT_311)


def fail(message):
    print(message, file=sys.stderr, flush=True)
    sys.exit(1)


def parse(argv):
    settings = {"port": None, "share": None, "user": "", "password": ""}
    opens = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        takes_value = arg in ("--port", "--share", "--user", "--password", "--open", "--lock")
        if takes_value and i + 1 >= len(argv):
            fail(f"{arg} needs a value")
        value = argv[i + 1] if takes_value else None
        if arg == "--open":
            opens.append({"path": value, "deny_write": False, "create": False,
                          "batch_oplock": False, "lock": None})
        elif arg in ("--port", "--share", "--user", "--password"):
            settings[arg[2:]] = value
        elif not opens:
            fail(f"{arg} must follow an --open")
        elif arg == "--deny-write":
            opens[-1]["deny_write"] = True
        elif arg == "--create":
            opens[-1]["create"] = True
        elif arg == "--batch-oplock":
            opens[-1]["batch_oplock"] = True
        elif arg == "--lock":
            offset, _, length = value.partition(":")
            opens[-1]["lock"] = (int(offset, 0), int(length, 0))
        else:
            fail(f"unknown argument {arg}")
        i += 2 if takes_value else 1
    if settings["port"] is None or settings["share"] is None or not opens:
        fail("usage: smb_holder.py --port N --share NAME (--open PATH [options])...")
    return settings, opens


def lock(session, tree, file_id, offset, length):
    """An exclusive byte-range lock, refused at once when someone holds one
    over the range. (impacket's own SMB3.lock joins its elements as text.)"""
    element = s2.SMB2_LOCK_ELEMENT()
    element["Offset"] = offset
    element["Length"] = length
    element["Flags"] = s2.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | s2.SMB2_LOCKFLAG_FAIL_IMMEDIATELY
    request = s2.SMB2Lock()
    request["FileID"] = file_id
    request["LockCount"] = 1
    request["Locks"] = element.getData()
    packet = session.SMB_PACKET()
    packet["Command"] = s2.SMB2_LOCK
    packet["TreeID"] = tree
    packet["Data"] = request
    # raises SessionError with the server's status unless it succeeded
    session.recvSMB(session.sendSMB(packet)).isValidAnswer(STATUS_SUCCESS)


def main():
    settings, opens = parse(sys.argv[1:])
    connection = SMBConnection("127.0.0.1", "127.0.0.1", sess_port=int(settings["port"]))
    connection.login(settings["user"], settings["password"])
    if connection.getDialect() not in SMB2_DIALECTS:
        fail(f"not an SMB2 dialect: {connection.getDialect()!r}")
    tree = connection.connectTree(settings["share"])
    session = connection.getSMBServer()

    # The answer to each request, to read the oplock level a create was granted.
    answers = []
    receive = session.recvSMB

    def recording_receive(*args, **kwargs):
        answer = receive(*args, **kwargs)
        answers.append(answer)
        return answer

    session.recvSMB = recording_receive

    held = []
    for o in opens:
        share = s2.FILE_SHARE_READ
        if not o["deny_write"]:
            share |= s2.FILE_SHARE_WRITE | s2.FILE_SHARE_DELETE
        access = (s2.FILE_READ_DATA | s2.FILE_WRITE_DATA | s2.FILE_APPEND_DATA |
                  s2.FILE_READ_ATTRIBUTES | s2.FILE_WRITE_ATTRIBUTES | s2.READ_CONTROL |
                  s2.SYNCHRONIZE)
        oplock = s2.SMB2_OPLOCK_LEVEL_BATCH if o["batch_oplock"] else s2.SMB2_OPLOCK_LEVEL_NONE
        answers.clear()
        file_id = session.create(tree, o["path"], access, share, s2.FILE_NON_DIRECTORY_FILE,
                                 s2.FILE_OPEN_IF if o["create"] else s2.FILE_OPEN,
                                 s2.FILE_ATTRIBUTE_NORMAL, oplockLevel=oplock)
        held.append(file_id)
        if o["batch_oplock"]:
            granted = s2.SMB2Create_Response(answers[-1]["Data"])["OplockLevel"]
            if granted != s2.SMB2_OPLOCK_LEVEL_BATCH:
                fail(f"{o['path']}: asked for a batch oplock, granted level {granted:#x}")
        if o["lock"]:
            lock(session, tree, file_id, *o["lock"])

    print("ready", flush=True)
    for line in sys.stdin:
        if line.strip() == "quit":
            break

    for file_id in held:
        session.close(tree, file_id)
    connection.disconnectTree(tree)
    connection.logoff()
    connection.close()


if __name__ == "__main__":
    main()
