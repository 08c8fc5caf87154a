#!/usr/bin/python3
"""An independent automation client over DCOM: impacket's DCE RPC, NTLM, NDR and IDispatch types,
with Invoke's call written here from the published automation protocol (impacket's own leaves the
[in, out] rgVarRef out of the answer). It activates the DA server (which keeps the runtime up) and
the automation manager through the resolver service on a test port, reaches the component manager
through the manager, reads its type information (the attributes, one function's description and
names, the interface's documentation), reads the server status with its eight outputs passed by
reference, reads its counters' cleared time and clears them, and prints one line per step, "OK
<step> <details>" or "ERROR <step> <what failed>".

usage: impacket_automation.py PORT LEVEL USER PASSWORD SERVER_CLSID MANAGER_CLSID
impacket's encoder places each VARIANT of an array 4 bytes off the boundary the protocol asks for:
the one call with arguments has its NDR written here, after the automation protocol.
"""
import ctypes
import struct
import sys

from impacket.dcerpc.v5 import transport
from impacket.dcerpc.v5.dcom.oaut import (BSTR, DISPPARAMS, EXCEPINFO, IDispatch, IID_IDispatch, MEMBERID, UINT_ARRAY,
                                          VARIANT, VARIANT_ARRAY)
from impacket.dcerpc.v5.dcomrt import INTERFACE, ORPCTHAT, ORPCTHIS, DCOMConnection, IRemoteSCMActivator
from impacket.dcerpc.v5 import dcomrt
from impacket.dcerpc.v5.dtypes import DWORD, GUID, NULL, ULONG
from impacket.dcerpc.v5.ndr import NDRCALL
from impacket.dcerpc.v5.rpcrt import (RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_AUTHN_LEVEL_PKT_INTEGRITY,
                                      RPC_C_AUTHN_LEVEL_PKT_PRIVACY)
from impacket.uuid import string_to_bin, uuidtup_to_bin

from impacket_steps import DCERPCSessionError, step  # noqa: F401 (impacket finds the error here)

# The peer ends with the test that started it.
ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL

LEVELS = {'connect': RPC_C_AUTHN_LEVEL_CONNECT, 'integrity': RPC_C_AUTHN_LEVEL_PKT_INTEGRITY,
          'privacy': RPC_C_AUTHN_LEVEL_PKT_PRIVACY}
IID_IOPCServer = uuidtup_to_bin(('39C13A4D-011E-11D0-9675-0020AFD8ADB3', '0.0'))
DISPATCH_METHOD = 1
DISPATCH_PROPERTYGET = 2


class Invoke(NDRCALL):
    opnum = 6
    structure = (('ORPCthis', ORPCTHIS), ('dispIdMember', ULONG), ('riid', GUID), ('lcid', DWORD),
                 ('dwFlags', DWORD), ('pDispParams', DISPPARAMS), ('cVarRef', DWORD), ('rgVarRefIdx', UINT_ARRAY),
                 ('rgVarRef', VARIANT_ARRAY))


class InvokeResponse(NDRCALL):
    structure = (('ORPCthat', ORPCTHAT), ('pVarResult', VARIANT), ('pExcepInfo', EXCEPINFO), ('pArgErr', DWORD),
                 ('rgVarRef', VARIANT_ARRAY), ('ErrorCode', DWORD))


class InvokeWritten(NDRCALL):
    """Invoke with its arguments as NDR written here; the answer is read here too."""
    opnum = 6
    structure = (('ORPCthis', ORPCTHIS), ('stub', ':'))


class InvokeWrittenResponse(NDRCALL):
    structure = (('ORPCthat', ORPCTHAT), ('stub', ':'))


class GetDocumentation(NDRCALL):
    """ITypeInfo's, whose answer impacket reads without the help file."""
    opnum = 12
    structure = (('ORPCthis', ORPCTHIS), ('memid', MEMBERID), ('refPtrFlags', DWORD))


class GetDocumentationResponse(NDRCALL):
    structure = (('ORPCthat', ORPCTHAT), ('pBstrName', BSTR), ('pBstrDocString', BSTR), ('pdwHelpContext', DWORD),
                 ('pBstrHelpFile', BSTR), ('ErrorCode', DWORD))


def this():
    made = ORPCTHIS()
    made['cid'] = dcomrt.generate()
    made['extensions'] = NULL
    made['flags'] = 0
    return made


def text(bstr):
    return ''.join(bstr['asData']) if bstr['asData'] != NULL else ''


def type_text(tdesc):
    """A TYPEDESC as its VARTYPEs, what a pointer points at after '>'."""
    vt = tdesc['vt']
    if vt in (26, 27):  # VT_PTR, VT_SAFEARRAY
        return '%d>%s' % (vt, type_text(tdesc['vtType']['lptdesc']))
    return str(vt)


def type_information(dispatch):
    """The interface's documentation, its count of functions and the third one's description."""
    info = dispatch.GetTypeInfo()
    request = GetDocumentation()
    request['ORPCthis'] = this()
    request['memid'] = -1
    request['refPtrFlags'] = 3  # the name and the help string only
    documentation = info.request(request, info._iid, info.get_iPid())
    attr = info.GetTypeAttr()['ppTypeAttr']
    desc = info.GetFuncDesc(2)['ppFuncDesc']
    names = info.GetNames(desc['memid'], 8)
    params = ','.join('%s:%s:%d' % (text(names['rgBstrNames'][p + 1]), type_text(param['tdesc']),
                                    param['paramdesc']['wParamFlags'])
                      for p, param in enumerate(desc['lprgelemdescParam']))
    info.RemRelease()
    return 'name=%s help="%s" cFuncs=%d %s memid=%d invkind=%d result=%s params=%s' % (
        text(documentation['pBstrName']), text(documentation['pBstrDocString']), attr['cFuncs'],
        text(names['rgBstrNames'][0]), desc['memid'], desc['invkind'], type_text(desc['elemdescFunc']['tdesc']),
        params)


def invoke(dispatch, member, flags):
    """A call without arguments: its answer."""
    request = Invoke()
    request['ORPCthis'] = this()
    request['dispIdMember'] = member
    request['riid'] = b'\x00' * 16
    request['lcid'] = 0
    request['dwFlags'] = flags
    request['pDispParams']['rgvarg'] = NULL
    request['pDispParams']['rgdispidNamedArgs'] = NULL
    request['pDispParams']['cArgs'] = 0
    request['pDispParams']['cNamedArgs'] = 0
    request['cVarRef'] = 0
    return dispatch.request(request, IID_IDispatch, dispatch.get_iPid())


class Ndr:
    """NDR as the stub after ORPCTHIS (32 bytes, so alignment counts from here) takes it."""

    def __init__(self):
        self.data = bytearray()
        self.referent = 0x00020000

    def put(self, fmt, *values):
        size = struct.calcsize('<' + fmt[0])
        self.data += b'\x00' * (-len(self.data) % size)
        self.data += struct.pack('<' + fmt, *values)

    def pointer(self):
        self.referent += 4
        self.put('L', self.referent)

    def variant(self, vt, arm=b''):
        """A wireVARIANT body: clSize, rpcReserved, vt and its three reserved words, the discriminant."""
        self.data += b'\x00' * (-len(self.data) % 8)
        self.put('LLHHHHL', 3, 0, vt, 0, 0, 0, vt)
        self.data += arm


def server_status_by_reference(component):
    """GetServerStatus with its eight outputs as VT_BYREF | VT_VARIANT references to VT_EMPTY, as
    automation clients pass them: rgvarg holds VT_EMPTY in their place, rgVarRef the references."""
    member = component.GetIDsOfNames(['GetServerStatus'])[0]
    ndr = Ndr()
    ndr.put('l', member)
    ndr.data += b'\x00' * 16  # riid
    ndr.put('LL', 0, DISPATCH_METHOD)
    ndr.pointer()  # DISPPARAMS: rgvarg, no named arguments, the counts
    ndr.put('LLL', 0, 8, 0)
    ndr.put('L', 8)
    for _ in range(8):
        ndr.pointer()
    for _ in range(8):
        ndr.variant(0)
    ndr.put('L', 8)  # cVarRef, rgVarRefIdx
    ndr.put('L', 8)
    for index in range(8):
        ndr.put('L', index)
    ndr.put('L', 8)  # rgVarRef
    for _ in range(8):
        ndr.pointer()
    for _ in range(8):
        ndr.variant(0x400C)
        ndr.pointer()  # pvarVal, then what it points at: the VARIANT's own pointer and body
        ndr.pointer()
        ndr.variant(0)
    request = InvokeWritten()
    request['ORPCthis'] = this()
    request['stub'] = bytes(ndr.data)
    answer = component.request(request, IID_IDispatch, component.get_iPid())['stub']
    # rgVarRef's last is pdwServerState, a VT_UI4 behind its reference (pdwBandWidth, another, comes before).
    state = answer.rfind(struct.pack('<HHHHL', 0x13, 0, 0, 0, 0x13))
    vendor = 'Brevant'.encode('utf-16-le') in answer
    return 'state=%s vendor=%s' % (struct.unpack_from('<L', answer, state + 12)[0] if state >= 0 else '?',
                                   'Brevant' if vendor else '?')


def main():
    port, level, user, password, server_clsid, manager_clsid = sys.argv[1:7]

    # impacket's activator binds again for each activation: one resolver connection each.
    def activate(clsid, iid):
        rpc = transport.DCERPCTransportFactory('ncacn_ip_tcp:127.0.0.1[%s]' % port)
        rpc.set_credentials(user, password, 'WORKGROUP', '', '')
        portmap = rpc.get_dce_rpc()
        portmap.set_auth_level(LEVELS[level])
        portmap.connect()
        DCOMConnection.PORTMAPS['127.0.0.1'] = portmap
        return IRemoteSCMActivator(portmap).RemoteCreateInstance(string_to_bin(clsid), iid)
    server = step('activate server', lambda: activate(server_clsid, IID_IOPCServer))
    manager = IDispatch(step('activate manager', lambda: activate(manager_clsid, IID_IDispatch)))
    step('GetTypeInfoCount', lambda: 'count=%d' % manager.GetTypeInfoCount()['pctinfo'])

    def component_manager():
        member = manager.GetIDsOfNames(['GetComponentManager'])[0]
        result = invoke(manager, member, DISPATCH_METHOD)['pVarResult']['_varUnion']
        objref = b''.join(result['pdispVal']['abData'])
        return IDispatch(INTERFACE(manager.get_cinstance(), objref, manager.get_ipidRemUnknown(),
                                   target=manager.get_target()))
    component = step('GetComponentManager', component_manager)
    step('type information', lambda: type_information(component))
    step('GetServerStatus by reference', lambda: server_status_by_reference(component))

    def cleared():
        member = component.GetIDsOfNames(['CountersClearedDateTime'])[0]
        result = invoke(component, member, DISPATCH_PROPERTYGET)['pVarResult']
        arm = result['_varUnion']
        return 'vt=%d value=%r' % (result['vt'], [arm[name] for name in arm.fields if name != 'tag'][0])
    step('CountersClearedDateTime', cleared)

    def clear():
        answer = invoke(component, component.GetIDsOfNames(['ClearCounters'])[0], DISPATCH_METHOD)
        return 'argErr=%d' % answer['pArgErr']
    for name, action in (('ClearCounters', clear),
                         ('unknown name', lambda: 'ids=%s' % component.GetIDsOfNames(['NoSuchMember']))):
        try:
            step(name, action)
        except Exception:
            pass  # said; the rest still runs
    step('RemRelease', lambda: (component.RemRelease(), manager.RemRelease(), server.RemRelease()) and '')


try:
    main()
except Exception as failure:  # each step has said what failed; anything else is said here
    if not str(failure).startswith('step '):
        print('ERROR script %r' % failure)
