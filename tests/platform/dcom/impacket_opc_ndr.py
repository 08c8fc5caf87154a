#!/usr/bin/python3
"""The NDR 2.0 forms of the OPC structures as impacket's own NDR writes them, for the table in
NdrWireTest: one line per case, "NAME HEX". The values are the ones the test builds on its side.

impacket draws its referent ids at random; they are renumbered here in the order they appear
(0x00020000, 0x00020004, ...), as every sender may choose them. A VARIANT's size field is the
sender's choice too and is set to the one the test's side sends, and so is padding (see renumbered).
"""
import struct

from impacket.dcerpc.v5.dcom.oaut import BSTR, VARIANT, VARENUM
from impacket.dcerpc.v5.dtypes import LPWSTR, NULL
from impacket.dcerpc.v5.ndr import NDRPOINTER

from impacket_opc_types import (ONEVENTSTRUCT, OPCBROWSEELEMENT, OPCCONDITIONSTATE, OPCEVENTSERVERSTATUS,
                                OPCITEMATTRIBUTES, OPCITEMDEF, OPCITEMPROPERTIES, OPCITEMPROPERTY, OPCITEMRESULT,
                                OPCITEMVQT, OPCSERVERSTATUS, PBYTE_ARRAY, PDWORD_ARRAY, PLPWSTR_ARRAY,
                                POPCITEMPROPERTY_ARRAY)


def times(value, *names):
    for index, name in enumerate(names):
        value[name]['dwLowDateTime'] = 0x100 + index
        value[name]['dwHighDateTime'] = 0x01D00000


def text(value):
    return value + '\x00'


def variant(vt, arm=None, data=None, size=3):
    value = VARIANT()
    value['clSize'] = size
    value['rpcReserved'] = 0
    value['vt'] = vt
    value['wReserved1'] = 0
    value['wReserved2'] = 0
    value['wReserved3'] = 0
    value['_varUnion']['tag'] = vt
    if arm is not None:
        value['_varUnion'][arm] = data
    return value


def bstr(value):
    result = BSTR()
    result['asData'] = value
    return result


def texts(values):
    result = []
    for value in values:
        item = LPWSTR()
        item['Data'] = text(value)
        result.append(item)
    return result


def pointer(kind, items):
    result = kind()
    result['Data'] = items
    return result


def server_status():
    value = OPCSERVERSTATUS()
    times(value, 'ftStartTime', 'ftCurrentTime', 'ftLastUpdateTime')
    value['dwServerState'] = 1
    value['dwGroupCount'] = 2
    value['dwBandWidth'] = 0xFFFFFFFF
    value['wMajorVersion'] = 3
    value['wMinorVersion'] = 0
    value['wBuildNumber'] = 12
    value['wReserved'] = 0
    value['szVendorInfo'] = text('Quarnel')
    return value


def item_definition():
    value = OPCITEMDEF()
    value['szAccessPath'] = text('A')
    value['szItemID'] = text('Sim.Ramp')
    value['bActive'] = 1
    value['hClient'] = 0x11
    value['dwBlobSize'] = 2
    value['pBlob'] = pointer(PBYTE_ARRAY, [b'\x12', b'\x34'])
    value['vtRequestedDataType'] = VARENUM.VT_R8
    value['wReserved'] = 0
    return value


def item_attributes():
    value = OPCITEMATTRIBUTES()
    value['szAccessPath'] = NULL
    value['szItemID'] = text('Sim.Ramp')
    value['bActive'] = 1
    value['hClient'] = 5
    value['hServer'] = 6
    value['dwAccessRights'] = 3
    value['dwBlobSize'] = 0
    value['pBlob'] = NULL
    value['vtRequestedDataType'] = VARENUM.VT_EMPTY
    value['vtCanonicalDataType'] = VARENUM.VT_R8
    value['dwEUType'] = 0
    value['vEUInfo'] = variant(VARENUM.VT_EMPTY, size=3)
    return value


def item_result():
    value = OPCITEMRESULT()
    value['hServer'] = 7
    value['vtCanonicalDataType'] = VARENUM.VT_I4
    value['wReserved'] = 0
    value['dwAccessRights'] = 3
    value['dwBlobSize'] = 0
    value['pBlob'] = NULL
    return value


def item_property(number, name, description, value_variant):
    value = OPCITEMPROPERTY()
    value['vtDataType'] = value_variant['vt']
    value['wReserved'] = 0
    value['dwPropertyID'] = number
    value['szItemID'] = text(name) if name else NULL
    value['szDescription'] = text(description)
    value['vValue'] = value_variant
    value['hrErrorID'] = 0
    value['dwReserved'] = 0
    return value


def item_properties():
    value = OPCITEMPROPERTIES()
    value['hrErrorID'] = 0
    value['dwNumProperties'] = 2
    value['pItemProperties'] = pointer(POPCITEMPROPERTY_ARRAY, [
        item_property(1, None, 'Item Canonical DataType', variant(VARENUM.VT_I2, 'iVal', 5)),
        item_property(5002, 'Sim.Ramp.Hi', 'High', variant(VARENUM.VT_BSTR, 'bstrVal', bstr('ab'))),
    ])
    value['dwReserved'] = 0
    return value


def browse_element():
    value = OPCBROWSEELEMENT()
    value['szName'] = text('Ramp')
    value['szItemID'] = text('Sim.Ramp')
    value['dwFlagValue'] = 2
    value['dwReserved'] = 0
    value['ItemProperties']['hrErrorID'] = 1
    value['ItemProperties']['dwNumProperties'] = 0
    value['ItemProperties']['pItemProperties'] = NULL
    value['ItemProperties']['dwReserved'] = 0
    return value


def item_vqt():
    value = OPCITEMVQT()
    value['vDataValue'] = variant(VARENUM.VT_I4, 'lVal', 7)
    value['bQualitySpecified'] = 1
    value['wQuality'] = 0xC0
    value['wReserved'] = 0
    value['bTimeStampSpecified'] = 0
    value['dwReserved'] = 0
    times(value, 'ftTimeStamp')
    return value


def event():
    value = ONEVENTSTRUCT()
    value['wChangeMask'] = 0x0F
    value['wNewState'] = 3
    value['szSource'] = text('Line1')
    times(value, 'ftTime', 'ftActiveTime')
    value['szMessage'] = text('High')
    value['dwEventType'] = 4
    value['dwEventCategory'] = 0x1001
    value['dwSeverity'] = 500
    value['szConditionName'] = text('Level')
    value['szSubconditionName'] = text('HI')
    value['wQuality'] = 0xC0
    value['wReserved'] = 0
    value['bAckRequired'] = 1
    value['dwCookie'] = 9
    value['dwNumEventAttrs'] = 0
    value['pEventAttributes'] = NULL
    value['szActorID'] = NULL
    return value


def event_server_status():
    value = OPCEVENTSERVERSTATUS()
    times(value, 'ftStartTime', 'ftCurrentTime', 'ftLastUpdateTime')
    value['dwServerState'] = 1
    value['wMajorVersion'] = 1
    value['wMinorVersion'] = 10
    value['wBuildNumber'] = 12
    value['wReserved'] = 0
    value['szVendorInfo'] = text('Quarnel')
    return value


def condition_state():
    value = OPCCONDITIONSTATE()
    value['wState'] = 7
    value['wReserved1'] = 0
    value['szActiveSubCondition'] = text('HI')
    value['szASCDefinition'] = text('x>1')
    value['dwASCSeverity'] = 500
    value['szASCDescription'] = text('High')
    value['wQuality'] = 0xC0
    value['wReserved2'] = 0
    times(value, 'ftLastAckTime', 'ftSubCondLastActive', 'ftCondLastActive', 'ftCondLastInactive')
    value['szAcknowledgerID'] = NULL
    value['szComment'] = text('')
    value['dwNumSCs'] = 2
    value['pszSCNames'] = pointer(PLPWSTR_ARRAY, texts(['HI', 'HIHI']))
    value['pszSCDefinitions'] = pointer(PLPWSTR_ARRAY, texts(['x>1', 'x>2']))
    value['pdwSCSeverities'] = pointer(PDWORD_ARRAY, [500, 600])
    value['pszSCDescriptions'] = pointer(PLPWSTR_ARRAY, texts(['High', 'Very high']))
    value['dwNumEventAttrs'] = 0
    value['pEventAttributes'] = NULL
    value['pErrors'] = NULL
    return value


CASES = [('OPCSERVERSTATUS', server_status), ('OPCITEMDEF', item_definition),
         ('OPCITEMATTRIBUTES', item_attributes), ('OPCITEMRESULT', item_result),
         ('OPCITEMPROPERTIES', item_properties), ('OPCBROWSEELEMENT', browse_element), ('OPCITEMVQT', item_vqt),
         ('ONEVENTSTRUCT', event), ('OPCEVENTSERVERSTATUS', event_server_status),
         ('OPCCONDITIONSTATE', condition_state)]


# impacket pads with these bytes (a different one at each place), this side with zeros; no value
# here has any of them.
PADDING = {0xAA, 0xAB, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCA, 0xCB, 0xCC, 0xCE, 0xDD, 0xEE, 0xEF}


def pointers(value, found):
    """Every non-null pointer in the value, before its referent."""
    if isinstance(value, NDRPOINTER) and value.fields.get('ReferentID'):
        found.append(value)
    if isinstance(value, list):
        for item in value:
            pointers(item, found)
    elif hasattr(value, 'fields'):
        for field in value.fields.values():
            pointers(field, found)


def renumbered(value):
    """The value's bytes with the referent ids numbered in the order they appear."""
    found = []
    pointers(value, found)
    marks = set()
    for index, pointer_value in enumerate(found):
        pointer_value.fields['ReferentID'] = 0x7A5C0000 + index
        marks.add(0x7A5C0000 + index)
    data = value.getData()
    data = bytearray(0 if byte in PADDING else byte for byte in data + value.getDataReferents(len(data)))
    next_id = 0x00020000
    for at in range(0, len(data) - 3, 4):
        if struct.unpack_from('<L', data, at)[0] in marks:
            struct.pack_into('<L', data, at, next_id)
            next_id += 4
    return bytes(data)


for name, make in CASES:
    print(name, renumbered(make()).hex())
