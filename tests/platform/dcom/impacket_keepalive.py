#!/usr/bin/python3
"""An independent DCOM client that holds objects and pings them as the test says: impacket's DCE RPC,
NTLM and NDR against the resolver on a test port. It takes the class object of CLSID through
RemoteGetClassObject, locks the server through it, creates an instance of the test server
interface through it, and adds both objects to a ping set; then it follows commands from its
standard input, one per line, and answers one line each: "OK <details>" or "ERROR <what failed>".

usage: impacket_keepalive.py PORT USER PASSWORD CLSID
commands: ping (a SimplePing of the set), echo N (ITestServer::Echo on the instance), quit.
"""
import ctypes
import sys

from impacket.dcerpc.v5 import dcomrt, transport
from impacket.dcerpc.v5.dcomrt import (DCOMConnection, INTERFACE, IRemoteSCMActivator, IID_IClassFactory, ORPCTHAT,
                                       ORPCTHIS, PMInterfacePointer)
from impacket.dcerpc.v5.dtypes import BOOL, DWORD, GUID, LONG, NULL
from impacket.dcerpc.v5.ndr import NDRCALL
from impacket.dcerpc.v5.rpcrt import RPC_C_AUTHN_LEVEL_PKT_INTEGRITY
from impacket.uuid import string_to_bin, uuidtup_to_bin

# The peer ends with the test that started it: impacket's TCP transport spins for ever on a connection
# closed in the middle of an answer, as a crashed test leaves it.
ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL

IID_ITestServer = uuidtup_to_bin(('6A1C1002-0000-4000-8000-000000001002', '0.0'))


class CreateInstance(NDRCALL):
    opnum = 3
    structure = (('ORPCthis', ORPCTHIS), ('riid', GUID))


class CreateInstanceResponse(NDRCALL):
    structure = (('ORPCthat', ORPCTHAT), ('ppvObject', PMInterfacePointer), ('ErrorCode', DWORD))


class LockServer(NDRCALL):
    opnum = 4
    structure = (('ORPCthis', ORPCTHIS), ('fLock', BOOL))


class LockServerResponse(NDRCALL):
    structure = (('ORPCthat', ORPCTHAT), ('ErrorCode', DWORD))


class Echo(NDRCALL):
    opnum = 3
    structure = (('ORPCthis', ORPCTHIS), ('value', LONG))


class EchoResponse(NDRCALL):
    structure = (('ORPCthat', ORPCTHAT), ('echoed', LONG), ('ErrorCode', DWORD))


def invoke(interface, iid, request):
    this = ORPCTHIS()
    this['cid'] = dcomrt.generate()
    this['extensions'] = NULL
    this['flags'] = 0
    request['ORPCthis'] = this
    return interface.request(request, iid, interface.get_iPid())


def main():
    port, user, password, clsid = sys.argv[1:5]
    rpc = transport.DCERPCTransportFactory('ncacn_ip_tcp:127.0.0.1[%s]' % port)
    rpc.set_credentials(user, password, 'WORKGROUP', '', '')
    portmap = rpc.get_dce_rpc()
    portmap.set_auth_level(RPC_C_AUTHN_LEVEL_PKT_INTEGRITY)
    portmap.connect()
    DCOMConnection.PORTMAPS['127.0.0.1'] = portmap
    factory = IRemoteSCMActivator(portmap).RemoteGetClassObject(string_to_bin(clsid), IID_IClassFactory)
    request = LockServer()
    request['fLock'] = 1
    invoke(factory, IID_IClassFactory, request)
    request = CreateInstance()
    request['riid'] = IID_ITestServer[:16]
    reply = invoke(factory, IID_IClassFactory, request)
    server = INTERFACE(factory.get_cinstance(), b''.join(reply['ppvObject']['abData']), factory.get_ipidRemUnknown(),
                       oxid=None, target=factory.get_target())
    print('OK activated')
    sys.stdout.flush()
    # The resolver's own connection pings, as a client's object exporter does.
    resolver = portmap.alter_ctx(dcomrt.IID_IObjectExporter)
    ping = dcomrt.ComplexPing()
    ping['pSetId'] = 0
    ping['SequenceNum'] = 0
    ping['cAddToSet'] = 2
    ping['cDelFromSet'] = 0
    for oid in (factory.get_oid(), server.get_oid()):
        item = dcomrt.OID()
        item['Data'] = oid
        ping['AddToSet'].append(item)
    ping['DelFromSet'] = NULL
    set_id = resolver.request(ping)['pSetId']
    print('OK set %d' % set_id)
    sys.stdout.flush()
    for command in sys.stdin:
        words = command.split()
        try:
            if words[0] == 'quit':
                return
            if words[0] == 'ping':
                simple = dcomrt.SimplePing()
                simple['pSetId'] = set_id
                resolver.request(simple)
                print('OK ping')
            elif words[0] == 'echo':
                request = Echo()
                request['value'] = int(words[1])
                print('OK echo %d' % invoke(server, IID_ITestServer, request)['echoed'])
        except Exception as error:
            print('ERROR %s %s' % (words[0], repr(error).replace('\n', ' ')))
        sys.stdout.flush()


try:
    main()
except Exception as failure:
    print('ERROR script %r' % failure)
