#!/usr/bin/python3
"""An independent OPC DA client over DCOM: impacket's DCE RPC, NTLM and NDR, with the OPC
structures written here from the published OPC DA interface definitions. It activates the DA
server through the resolver service on a test port and prints one line per step, "OK <step>
<details>" or "ERROR <step> <what failed>".

usage: impacket_opcda.py PORT LEVEL USER PASSWORD CLSID [ITEM_ID...] [--activation=HOW] [--lock] [--hold]
The items are added to one group; all but the last are read, the last is written (42), and the
others are read again. Without items the server's status is read and the server released.
--activation: create (RemoteCreateInstance, the default), classobject (RemoteGetClassObject, then
  IClassFactory::CreateInstance), legacy (the older RemoteActivation) or legacy-classobject (the
  same for the class object, then IClassFactory::CreateInstance).
--lock: IClassFactory::LockServer(TRUE) on the class object before creating the server.
--hold: after adding the group, print "HOLDING" and wait to be killed (the ping time-out test).
--ntlmv1: authenticate with NTLMv1 responses.
"""
import ctypes
import os
import sys
import time
from struct import pack

from impacket import ntlm
from impacket.dcerpc.v5 import dcomrt, transport
from impacket.dcerpc.v5.dcom.oaut import VARENUM
from impacket.dcerpc.v5.dcomrt import (INTERFACE, ORPCTHAT, ORPCTHIS, PMInterfacePointer, IRemoteSCMActivator,
                                       DCOMConnection, IActivation, IID_IClassFactory)
from impacket.dcerpc.v5.dtypes import BOOL, DWORD, NULL, ULONG, WSTR, FLOAT, GUID, LPLONG
from impacket.dcerpc.v5.ndr import NDRCALL, NDRPOINTER
from impacket.dcerpc.v5.rpcrt import (RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_AUTHN_LEVEL_PKT_INTEGRITY,
                                      RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_LEVEL_NONE)
from impacket.uuid import string_to_bin, uuidtup_to_bin

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'platform', 'dcom'))
from impacket_steps import DCERPCSessionError, step  # noqa: E402,F401 (impacket finds the error here)
from impacket_opc_types import (DWORD_ARRAY, ENUM, LPWSTR_CV_ARRAY, OPCITEMDEF, OPCITEMDEF_ARRAY,  # noqa: E402
                                PDWORD_ARRAY, PHRESULT_ARRAY, PLPWSTR_ARRAY, POPCITEMRESULT_ARRAY,
                                POPCITEMSTATE_ARRAY, POPCSERVERSTATUS, PVARTYPE_ARRAY, VARTYPE)

# The peer ends with the test that started it: impacket's TCP transport spins for ever on a connection
# closed in the middle of an answer, as a crashed test leaves it.
ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL

LEVELS = {'none': RPC_C_AUTHN_LEVEL_NONE, 'connect': RPC_C_AUTHN_LEVEL_CONNECT,
          'integrity': RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, 'privacy': RPC_C_AUTHN_LEVEL_PKT_PRIVACY}

IID_IOPCServer = uuidtup_to_bin(('39C13A4D-011E-11D0-9675-0020AFD8ADB3', '0.0'))
IID_IOPCBrowseServerAddressSpace = uuidtup_to_bin(('39C13A4F-011E-11D0-9675-0020AFD8ADB3', '0.0'))
IID_IOPCSyncIO = uuidtup_to_bin(('39C13A52-011E-11D0-9675-0020AFD8ADB3', '0.0'))
IID_IOPCItemMgt = uuidtup_to_bin(('39C13A54-011E-11D0-9675-0020AFD8ADB3', '0.0'))
IID_IOPCItemProperties = uuidtup_to_bin(('39C13A72-011E-11D0-9675-0020AFD8ADB3', '0.0'))
IID_IEnumString = uuidtup_to_bin(('00000101-0000-0000-C000-000000000046', '0.0'))

MODE_GET_CLASS_OBJECT = 0xFFFFFFFF


class PFLOAT(NDRPOINTER):
    referent = (('Data', FLOAT),)


def call(name, opnum, request, response):
    """A call's request and response classes; impacket finds the response by the request's name."""
    request_class = type(name, (NDRCALL,), {'opnum': opnum, 'structure': request})
    response_class = type(name + 'Response', (NDRCALL,), {'structure': response})
    globals()[name + 'Response'] = response_class
    return request_class, response_class


GetStatus, GetStatusResponse = call('GetStatus', 6, (('ORPCthis', ORPCTHIS),),
                                    (('ORPCthat', ORPCTHAT), ('ppServerStatus', POPCSERVERSTATUS),
                                     ('ErrorCode', DWORD)))
AddGroup, AddGroupResponse = call('AddGroup', 3, (('ORPCthis', ORPCTHIS), ('szName', WSTR), ('bActive', BOOL),
                                      ('dwRequestedUpdateRate', DWORD), ('hClientGroup', DWORD),
                                      ('pTimeBias', LPLONG), ('pPercentDeadband', PFLOAT), ('dwLCID', DWORD),
                                      ('riid', GUID)),
                                  (('ORPCthat', ORPCTHAT), ('phServerGroup', DWORD), ('pRevisedUpdateRate', DWORD),
                                   ('ppUnk', PMInterfacePointer), ('ErrorCode', DWORD)))
RemoveGroup, RemoveGroupResponse = call('RemoveGroup', 7, (('ORPCthis', ORPCTHIS), ('hServerGroup', DWORD), ('bForce', BOOL)),
                                        (('ORPCthat', ORPCTHAT), ('ErrorCode', DWORD)))
AddItems, AddItemsResponse = call('AddItems', 3, (('ORPCthis', ORPCTHIS), ('dwCount', DWORD), ('pItemArray', OPCITEMDEF_ARRAY)),
                                  (('ORPCthat', ORPCTHAT), ('ppAddResults', POPCITEMRESULT_ARRAY),
                                   ('ppErrors', PHRESULT_ARRAY), ('ErrorCode', DWORD)))
SyncRead, SyncReadResponse = call('SyncRead', 3, (('ORPCthis', ORPCTHIS), ('dwSource', ENUM), ('dwCount', DWORD),
                                      ('phServer', DWORD_ARRAY)),
                                  (('ORPCthat', ORPCTHAT), ('ppItemValues', POPCITEMSTATE_ARRAY),
                                   ('ppErrors', PHRESULT_ARRAY), ('ErrorCode', DWORD)))
SyncWrite, SyncWriteResponse = call('SyncWrite', 4, (('ORPCthis', ORPCTHIS), ('dwCount', DWORD), ('phServer', DWORD_ARRAY)),
                                    (('ORPCthat', ORPCTHAT), ('ppErrors', PHRESULT_ARRAY), ('ErrorCode', DWORD)))


def write_request(handles, values):
    """IOPCSyncIO::Write with VT_I4 values. impacket's encoder places each VARIANT of an array 4 bytes
    off the 8-byte boundary NDR requires, so the array is written here by hand: its count, one
    referent id per value, then each wireVARIANT on an 8-byte boundary of the stub."""
    request = SyncWrite()
    request['dwCount'] = len(handles)
    for handle in handles:
        request['phServer'].append(handle)
    head = request.getData

    def get_data(so_far=0):
        data = head(so_far) + pack('<L', len(values))
        data += b''.join(pack('<L', 0x00020000 + 4 * index) for index in range(len(values)))
        for value in values:
            data += b'\x00' * ((-len(data)) % 8)
            data += pack('<LLHHHHLl', 3, 0, VARENUM.VT_I4, 0, 0, 0, VARENUM.VT_I4, value)
        return data
    request.getData = get_data
    return request
# IClassFactory as DCOM sends it: CreateInstance without the outer unknown.
CreateInstance, CreateInstanceResponse = call('CreateInstance', 3, (('ORPCthis', ORPCTHIS), ('riid', GUID)),
                                              (('ORPCthat', ORPCTHAT), ('ppvObject', PMInterfacePointer),
                                               ('ErrorCode', DWORD)))
LockServer, LockServerResponse = call('LockServer', 4, (('ORPCthis', ORPCTHIS), ('fLock', BOOL)),
                                      (('ORPCthat', ORPCTHAT), ('ErrorCode', DWORD)))
QueryOrganization, QueryOrganizationResponse = call('QueryOrganization', 3, (('ORPCthis', ORPCTHIS),),
                                                    (('ORPCthat', ORPCTHAT), ('pNameSpaceType', ENUM),
                                                     ('ErrorCode', DWORD)))
BrowseItemIds, BrowseItemIdsResponse = call('BrowseItemIds', 5, (('ORPCthis', ORPCTHIS), ('dwBrowseFilterType', ENUM),
                                                ('szFilterCriteria', WSTR), ('vtDataTypeFilter', VARTYPE),
                                                ('dwAccessRightsFilter', DWORD)),
                                            (('ORPCthat', ORPCTHAT), ('ppIEnumString', PMInterfacePointer),
                                             ('ErrorCode', DWORD)))
EnumNext, EnumNextResponse = call('EnumNext', 3, (('ORPCthis', ORPCTHIS), ('celt', ULONG)),
                                  (('ORPCthat', ORPCTHAT), ('rgelt', LPWSTR_CV_ARRAY), ('pceltFetched', ULONG),
                                   ('ErrorCode', DWORD)))
QueryProperties, QueryPropertiesResponse = call('QueryProperties', 3, (('ORPCthis', ORPCTHIS), ('szItemID', WSTR)),
                                                (('ORPCthat', ORPCTHAT), ('pdwCount', DWORD),
                                                 ('ppPropertyIDs', PDWORD_ARRAY), ('ppDescriptions', PLPWSTR_ARRAY),
                                                 ('ppvtDataTypes', PVARTYPE_ARRAY), ('ErrorCode', DWORD)))


def orpc_this():
    this = ORPCTHIS()
    this['cid'] = dcomrt.generate()
    this['extensions'] = NULL
    this['flags'] = 0
    return this


def invoke(interface, iid, request):
    """A call on the interface; S_FALSE (a success impacket raises for) answers its reply too."""
    request['ORPCthis'] = orpc_this()
    try:
        return interface.request(request, iid, interface.get_iPid())
    except DCERPCSessionError as error:
        if error.error_code == 1 and error.packet is not None:
            return error.packet
        raise


def child(interface, objref_pointer):
    return INTERFACE(interface.get_cinstance(), b''.join(objref_pointer['abData']), interface.get_ipidRemUnknown(),
                     oxid=None, target=interface.get_target())


def activate(portmap, how, clsid, lock):
    """The server's IOPCServer, reached the way how names."""
    if how == 'create':
        return IRemoteSCMActivator(portmap).RemoteCreateInstance(clsid, IID_IOPCServer)
    if how == 'legacy':
        return IActivation(portmap).RemoteActivation(clsid, IID_IOPCServer)
    if how == 'classobject':
        factory = IRemoteSCMActivator(portmap).RemoteGetClassObject(clsid, IID_IClassFactory)
    elif how == 'legacy-classobject':
        # impacket asks the older activation for an instance only: its request is sent with the
        # class object's mode instead.
        send = portmap.request

        def request(message, *args, **kwargs):
            if isinstance(message, dcomrt.RemoteActivation):
                message['Mode'] = MODE_GET_CLASS_OBJECT
            return send(message, *args, **kwargs)
        portmap.request = request
        factory = IActivation(portmap).RemoteActivation(clsid, IID_IClassFactory)
        portmap.request = send
    else:
        raise ValueError(how)
    if lock:
        request = LockServer()
        request['fLock'] = 1
        invoke(factory, IID_IClassFactory, request)
    request = CreateInstance()
    request['riid'] = IID_IOPCServer[:16]
    reply = invoke(factory, IID_IClassFactory, request)
    server = dcomrt.IRemUnknown2(child(factory, reply['ppvObject']))
    if not lock:
        factory.RemRelease()
    return server


def main():
    port, level, user, password, clsid = sys.argv[1:6]
    rest = sys.argv[6:]
    hold = '--hold' in rest
    how = ([arg.split('=', 1)[1] for arg in rest if arg.startswith('--activation=')] or ['create'])[0]
    items = [arg for arg in rest if not arg.startswith('--')]
    if '--ntlmv1' in rest:
        ntlm.USE_NTLMv2 = False
    rpc = transport.DCERPCTransportFactory('ncacn_ip_tcp:127.0.0.1[%s]' % port)
    rpc.set_credentials(user, password, 'WORKGROUP', '', '')
    portmap = rpc.get_dce_rpc()
    portmap.set_auth_level(LEVELS[level])
    portmap.connect()
    # Objects of the server are reached through the resolver's credentials, as impacket keys them.
    DCOMConnection.PORTMAPS['127.0.0.1'] = portmap
    server = step('activate', lambda: activate(portmap, how, string_to_bin(clsid), '--lock' in rest))

    def status():
        reply = invoke(server, IID_IOPCServer, GetStatus())
        data = reply['ppServerStatus']
        return 'state=%d vendor=%s' % (data['dwServerState'], data['szVendorInfo'][:-1])
    step('GetStatus', status)
    if not items and not hold:
        step('RemRelease', lambda: server.RemRelease())
        return

    def add_group():
        request = AddGroup()
        request['szName'] = 'Remote\x00'
        request['bActive'] = 1
        request['dwRequestedUpdateRate'] = 1000
        request['hClientGroup'] = 7
        request['pTimeBias'] = NULL
        request['pPercentDeadband'] = NULL
        request['dwLCID'] = 0
        request['riid'] = IID_IOPCItemMgt[:16]
        reply = invoke(server, IID_IOPCServer, request)
        return reply
    group_reply = step('AddGroup', lambda: add_group())
    group = step('group interface', lambda: child(server, group_reply['ppUnk']))
    group_handle = group_reply['phServerGroup']
    if hold:
        print('HOLDING')
        sys.stdout.flush()
        time.sleep(600)
        return

    def add_items():
        request = AddItems()
        request['dwCount'] = len(items)
        for index, item_id in enumerate(items):
            definition = OPCITEMDEF()
            definition['szAccessPath'] = NULL
            definition['szItemID'] = item_id + '\x00'
            definition['bActive'] = 1
            definition['hClient'] = index + 1
            definition['dwBlobSize'] = 0
            definition['pBlob'] = NULL
            definition['vtRequestedDataType'] = 0
            definition['wReserved'] = 0
            request['pItemArray'].append(definition)
        reply = invoke(group, IID_IOPCItemMgt, request)
        return reply
    items_reply = step('AddItems', add_items)
    handles = [result['hServer'] for result in items_reply['ppAddResults']]
    errors = list(items_reply['ppErrors'])
    print('OK handles %s errors %s' % (handles, errors))

    # Every item but the last is read; the last is written.
    def read():
        request = SyncRead()
        request['dwSource'] = 2  # from the device
        request['dwCount'] = len(handles) - 1
        for handle in handles[:-1]:
            request['phServer'].append(handle)
        reply = invoke(group, IID_IOPCSyncIO, request)
        values = []
        for state in reply['ppItemValues']:
            variant = state['vDataValue']
            union = variant['_varUnion']
            value = union['dblVal'] if variant['vt'] == VARENUM.VT_R8 else union['date'] \
                if variant['vt'] == VARENUM.VT_DATE else union['lVal'] if variant['vt'] == VARENUM.VT_I4 else None
            stamp = state['ftTimeStamp']['dwHighDateTime'] << 32 | state['ftTimeStamp']['dwLowDateTime']
            values.append('vt=%d value=%s quality=0x%X time=%d' % (variant['vt'], value, state['wQuality'], stamp))
        return ' | '.join(values)
    step('Read', read)
    # Times here have whole seconds: the write waits for the clock to leave the read's second, so that
    # a cleared time can differ from the one read.
    read_second = int(time.time())
    while int(time.time()) == read_second:
        time.sleep(0.05)

    def write():
        reply = invoke(group, IID_IOPCSyncIO, write_request([handles[-1]], [42]))
        return 'errors %s' % list(reply['ppErrors'])
    step('Write', write)
    step('Read after write', read)

    def browse():
        reply = invoke(server, IID_IOPCBrowseServerAddressSpace, QueryOrganization())
        request = BrowseItemIds()
        request['dwBrowseFilterType'] = 3  # flat
        request['szFilterCriteria'] = '\x00'
        request['vtDataTypeFilter'] = 0
        request['dwAccessRightsFilter'] = 0
        listing = invoke(server, IID_IOPCBrowseServerAddressSpace, request)
        enumerator = child(server, listing['ppIEnumString'])
        next_request = EnumNext()
        next_request['celt'] = 1000
        names = invoke(enumerator, IID_IEnumString, next_request)
        found = [name['Data'][:-1] for name in names['rgelt']]
        dcomrt.IRemUnknown2(enumerator).RemRelease()
        return 'organization=%d %s' % (reply['pNameSpaceType'], ','.join(found))
    step('Browse', browse)

    def properties():
        request = QueryProperties()
        request['szItemID'] = items[0] + '\x00'
        reply = invoke(server, IID_IOPCItemProperties, request)
        return 'count=%d ids=%s' % (reply['pdwCount'], list(reply['ppPropertyIDs']))
    step('QueryAvailableProperties', properties)

    # The group's own references go first: a group still held answers OPC_S_INUSE.
    step('RemRelease group', lambda: dcomrt.IRemUnknown2(group).RemRelease())

    def remove_group():
        request = RemoveGroup()
        request['hServerGroup'] = group_handle
        request['bForce'] = 0
        invoke(server, IID_IOPCServer, request)
    step('RemoveGroup', remove_group)
    step('RemRelease', lambda: server.RemRelease())


try:
    main()
except Exception as failure:  # each step has said what failed; anything else is said here
    if not str(failure).startswith('step '):
        print('ERROR script %r' % failure)
