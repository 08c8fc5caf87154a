"""What the impacket peers of these tests share: the error impacket raises for a call answering a
failure (looked up in the module that defines the call), and the steps they print, "OK <step>
<details>" or "ERROR <step> <what failed>"."""
import os
import sys
import traceback


class DCERPCSessionError(Exception):
    """What impacket raises for a call answering a failure: the HRESULT in hex."""

    def __init__(self, error_string=None, error_code=None, packet=None):
        Exception.__init__(self, 'HRESULT 0x%08X' % ((error_code or 0) & 0xFFFFFFFF))
        self.error_code = error_code
        self.packet = packet


def step(name, action):
    """Runs action and prints its line; a failure is said with its HRESULT when it has one."""
    try:
        result = action()
        print('OK %s %s' % (name, result if isinstance(result, str) else ''))
        sys.stdout.flush()
        return result
    except Exception as error:
        if os.environ.get('QUARNEL_PEER_DEBUG'):
            traceback.print_exc()
        code = getattr(error, 'error_code', None)
        said = 'HRESULT 0x%08X' % (code & 0xFFFFFFFF) if code is not None else repr(error).replace('\n', ' ')
        print('ERROR %s %s' % (name, said))
        sys.stdout.flush()
        raise Exception('step ' + name)
