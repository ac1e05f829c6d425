"""Minify CSS, HTML, JavaScript, JSON, SVG and XML."""

import os
from typing import Optional, Union, overload

__version__: str

class Error(Exception):
    """A minification that failed. For bad input, offset (bytes), line and column (1-based,
    in bytes) tell where the error arises; they are None when not known."""

    message: str
    code: int
    offset: Optional[int]
    line: Optional[int]
    column: Optional[int]

_Options = Union[int, bool, str]  # str only for url
_Bytes = Union[bytes, bytearray, memoryview]

@overload
def minify(mimetype: str, data: str, **options: _Options) -> str: ...
@overload
def minify(mimetype: str, data: _Bytes, **options: _Options) -> bytes: ...
@overload
def minify_file(path: Union[str, bytes, os.PathLike], out: None = None, *,
                mimetype: Optional[str] = None, **options: _Options) -> bytes: ...
@overload
def minify_file(path: Union[str, bytes, os.PathLike], out: Union[str, bytes, os.PathLike], *,
                mimetype: Optional[str] = None, **options: _Options) -> None: ...
