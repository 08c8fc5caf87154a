#!/usr/bin/python3
"""An independent DCOM peer: calls the object resolver on a test port with impacket's own
DCE RPC, NTLM and NDR, and prints one line per call: "OK <details>" or "ERROR <what failed>".

usage: impacket_resolver.py PORT LEVEL USER PASSWORD [ntlmv1] CALL...
LEVEL: none, connect, integrity or privacy; CALL: alive2, alive, ping (a ComplexPing that adds two
object ids, then a SimplePing of the new set), resolve (ResolveOxid of an unknown OXID).
"""
import ctypes
import sys

from impacket import ntlm
from impacket.dcerpc.v5 import dcomrt, transport
from impacket.dcerpc.v5.dtypes import NULL
from impacket.dcerpc.v5.rpcrt import (RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_AUTHN_LEVEL_NONE,
                                      RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, RPC_C_AUTHN_LEVEL_PKT_PRIVACY)

# The peer ends with the test that started it: impacket's TCP transport spins for ever on a connection
# closed in the middle of an answer, as a crashed test leaves it.
ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL

LEVELS = {'none': RPC_C_AUTHN_LEVEL_NONE, 'connect': RPC_C_AUTHN_LEVEL_CONNECT,
          'integrity': RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, 'privacy': RPC_C_AUTHN_LEVEL_PKT_PRIVACY}


def bindings(array):
    entries = array['aStringArray']
    text = ''.join(chr(c) if c >= 32 else '|' for c in entries[:array['wSecurityOffset']])
    return [part for part in text.split('|') if part]


def call(dce, name):
    if name == 'alive2':
        resp = dce.request(dcomrt.ServerAlive2())
        version = resp['pComVersion']
        return '%d.%d %s' % (version['MajorVersion'], version['MinorVersion'],
                             ','.join(bindings(resp['ppdsaOrBindings'])))
    if name == 'alive':
        dce.request(dcomrt.ServerAlive())
        return 'alive'
    if name == 'ping':
        request = dcomrt.ComplexPing()
        request['pSetId'] = 0
        request['SequenceNum'] = 0
        request['cAddToSet'] = 2
        request['cDelFromSet'] = 0
        for oid in (0x1111, 0x2222):
            item = dcomrt.OID()
            item['Data'] = oid
            request['AddToSet'].append(item)
        request['DelFromSet'] = NULL
        resp = dce.request(request)
        set_id = resp['pSetId']
        simple = dcomrt.SimplePing()
        simple['pSetId'] = set_id
        dce.request(simple)
        return 'set %d' % set_id
    if name == 'resolve':
        request = dcomrt.ResolveOxid()
        request['pOxid'] = 0x123456789
        request['cRequestedProtseqs'] = 1
        request['arRequestedProtseqs'] = [7]
        try:
            dce.request(request)
        except Exception as error:  # an unknown OXID answers its status
            return 'refused %s' % error
        return 'resolved'
    raise ValueError(name)


def main():
    port, level, user, password = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    calls = sys.argv[5:]
    if calls and calls[0] == 'ntlmv1':
        ntlm.USE_NTLMv2 = False
        calls = calls[1:]
    rpc = transport.DCERPCTransportFactory('ncacn_ip_tcp:127.0.0.1[%s]' % port)
    if level != 'none':
        rpc.set_credentials(user, password, 'WORKGROUP', '', '')
    dce = rpc.get_dce_rpc()
    dce.set_auth_level(LEVELS[level])
    try:
        dce.connect()
        dce.bind(dcomrt.IID_IObjectExporter)
    except Exception as error:
        print('ERROR bind: %s' % error)
        return
    for name in calls:
        try:
            print('OK %s' % call(dce, name))
        except Exception as error:
            print('ERROR %s: %s' % (name, error))
    sys.stdout.flush()


main()
