"""The OPC structures and the arrays around them in impacket's NDR types, written from the
published OPC DA and AE interface definitions, for the test scripts that speak DCOM."""
from impacket.dcerpc.v5.dcom.oaut import VARIANT
from impacket.dcerpc.v5.dtypes import BOOL, DWORD, FILETIME, LONG, LPWSTR, USHORT, WORD
from impacket.dcerpc.v5.ndr import NDRPOINTER, NDRSTRUCT, NDRUniConformantArray, NDRUniConformantVaryingArray

ENUM = USHORT  # enumerations travel as 16 bits
VARTYPE = USHORT
HRESULT = LONG


class BYTE_ARRAY(NDRUniConformantArray):
    item = 'c'


class PBYTE_ARRAY(NDRPOINTER):
    referent = (('Data', BYTE_ARRAY),)


class DWORD_ARRAY(NDRUniConformantArray):
    item = '<L'


class PDWORD_ARRAY(NDRPOINTER):
    referent = (('Data', DWORD_ARRAY),)


class HRESULT_ARRAY(NDRUniConformantArray):
    item = '<l'


class PHRESULT_ARRAY(NDRPOINTER):
    referent = (('Data', HRESULT_ARRAY),)


class LPWSTR_ARRAY(NDRUniConformantArray):
    item = LPWSTR


class PLPWSTR_ARRAY(NDRPOINTER):
    referent = (('Data', LPWSTR_ARRAY),)


class VARIANT_ARRAY(NDRUniConformantArray):
    item = VARIANT


class PVARIANT_ARRAY(NDRPOINTER):
    referent = (('Data', VARIANT_ARRAY),)


class OPCSERVERSTATUS(NDRSTRUCT):
    structure = (('ftStartTime', FILETIME), ('ftCurrentTime', FILETIME), ('ftLastUpdateTime', FILETIME),
                 ('dwServerState', ENUM), ('dwGroupCount', DWORD), ('dwBandWidth', DWORD),
                 ('wMajorVersion', WORD), ('wMinorVersion', WORD), ('wBuildNumber', WORD), ('wReserved', WORD),
                 ('szVendorInfo', LPWSTR))


class OPCITEMDEF(NDRSTRUCT):
    structure = (('szAccessPath', LPWSTR), ('szItemID', LPWSTR), ('bActive', BOOL), ('hClient', DWORD),
                 ('dwBlobSize', DWORD), ('pBlob', PBYTE_ARRAY), ('vtRequestedDataType', VARTYPE),
                 ('wReserved', WORD))


class OPCITEMATTRIBUTES(NDRSTRUCT):
    structure = (('szAccessPath', LPWSTR), ('szItemID', LPWSTR), ('bActive', BOOL), ('hClient', DWORD),
                 ('hServer', DWORD), ('dwAccessRights', DWORD), ('dwBlobSize', DWORD), ('pBlob', PBYTE_ARRAY),
                 ('vtRequestedDataType', VARTYPE), ('vtCanonicalDataType', VARTYPE), ('dwEUType', ENUM),
                 ('vEUInfo', VARIANT))


class OPCITEMRESULT(NDRSTRUCT):
    structure = (('hServer', DWORD), ('vtCanonicalDataType', VARTYPE), ('wReserved', WORD),
                 ('dwAccessRights', DWORD), ('dwBlobSize', DWORD), ('pBlob', PBYTE_ARRAY))


class OPCITEMPROPERTY(NDRSTRUCT):
    structure = (('vtDataType', VARTYPE), ('wReserved', WORD), ('dwPropertyID', DWORD), ('szItemID', LPWSTR),
                 ('szDescription', LPWSTR), ('vValue', VARIANT), ('hrErrorID', HRESULT), ('dwReserved', DWORD))


class OPCITEMPROPERTY_ARRAY(NDRUniConformantArray):
    item = OPCITEMPROPERTY


class POPCITEMPROPERTY_ARRAY(NDRPOINTER):
    referent = (('Data', OPCITEMPROPERTY_ARRAY),)


class OPCITEMPROPERTIES(NDRSTRUCT):
    structure = (('hrErrorID', HRESULT), ('dwNumProperties', DWORD), ('pItemProperties', POPCITEMPROPERTY_ARRAY),
                 ('dwReserved', DWORD))


class OPCBROWSEELEMENT(NDRSTRUCT):
    structure = (('szName', LPWSTR), ('szItemID', LPWSTR), ('dwFlagValue', DWORD), ('dwReserved', DWORD),
                 ('ItemProperties', OPCITEMPROPERTIES))


class OPCITEMVQT(NDRSTRUCT):
    structure = (('vDataValue', VARIANT), ('bQualitySpecified', BOOL), ('wQuality', WORD), ('wReserved', WORD),
                 ('bTimeStampSpecified', BOOL), ('dwReserved', DWORD), ('ftTimeStamp', FILETIME))


class ONEVENTSTRUCT(NDRSTRUCT):
    structure = (('wChangeMask', WORD), ('wNewState', WORD), ('szSource', LPWSTR), ('ftTime', FILETIME),
                 ('szMessage', LPWSTR), ('dwEventType', DWORD), ('dwEventCategory', DWORD), ('dwSeverity', DWORD),
                 ('szConditionName', LPWSTR), ('szSubconditionName', LPWSTR), ('wQuality', WORD),
                 ('wReserved', WORD), ('bAckRequired', BOOL), ('ftActiveTime', FILETIME), ('dwCookie', DWORD),
                 ('dwNumEventAttrs', DWORD), ('pEventAttributes', PVARIANT_ARRAY), ('szActorID', LPWSTR))


class OPCEVENTSERVERSTATUS(NDRSTRUCT):
    structure = (('ftStartTime', FILETIME), ('ftCurrentTime', FILETIME), ('ftLastUpdateTime', FILETIME),
                 ('dwServerState', ENUM), ('wMajorVersion', WORD), ('wMinorVersion', WORD), ('wBuildNumber', WORD),
                 ('wReserved', WORD), ('szVendorInfo', LPWSTR))


class OPCCONDITIONSTATE(NDRSTRUCT):
    structure = (('wState', WORD), ('wReserved1', WORD), ('szActiveSubCondition', LPWSTR),
                 ('szASCDefinition', LPWSTR), ('dwASCSeverity', DWORD), ('szASCDescription', LPWSTR),
                 ('wQuality', WORD), ('wReserved2', WORD), ('ftLastAckTime', FILETIME),
                 ('ftSubCondLastActive', FILETIME), ('ftCondLastActive', FILETIME), ('ftCondLastInactive', FILETIME),
                 ('szAcknowledgerID', LPWSTR), ('szComment', LPWSTR), ('dwNumSCs', DWORD),
                 ('pszSCNames', PLPWSTR_ARRAY), ('pszSCDefinitions', PLPWSTR_ARRAY),
                 ('pdwSCSeverities', PDWORD_ARRAY), ('pszSCDescriptions', PLPWSTR_ARRAY),
                 ('dwNumEventAttrs', DWORD), ('pEventAttributes', PVARIANT_ARRAY), ('pErrors', PHRESULT_ARRAY))


class VARTYPE_ARRAY(NDRUniConformantArray):
    item = '<H'


class PVARTYPE_ARRAY(NDRPOINTER):
    referent = (('Data', VARTYPE_ARRAY),)


class LPWSTR_CV_ARRAY(NDRUniConformantVaryingArray):
    item = LPWSTR


class POPCSERVERSTATUS(NDRPOINTER):
    referent = (('Data', OPCSERVERSTATUS),)


class OPCITEMDEF_ARRAY(NDRUniConformantArray):
    item = OPCITEMDEF


class OPCITEMRESULT_ARRAY(NDRUniConformantArray):
    item = OPCITEMRESULT


class POPCITEMRESULT_ARRAY(NDRPOINTER):
    referent = (('Data', OPCITEMRESULT_ARRAY),)


class OPCITEMSTATE(NDRSTRUCT):
    structure = (('hClient', DWORD), ('ftTimeStamp', FILETIME), ('wQuality', WORD), ('wReserved', WORD),
                 ('vDataValue', VARIANT))


class OPCITEMSTATE_ARRAY(NDRUniConformantArray):
    item = OPCITEMSTATE


class POPCITEMSTATE_ARRAY(NDRPOINTER):
    referent = (('Data', OPCITEMSTATE_ARRAY),)
