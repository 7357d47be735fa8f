import os
from typing import Any, Iterable, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str
TARGETS: tuple[str, ...]

class AudioFileError(OSError): ...
class ProfileError(OSError): ...

Path = Union[str, os.PathLike[str]]
Profile = dict[str, Any]

def analyse(
    source: Union[Path, npt.ArrayLike],
    sample_rate: Optional[float] = ...,
    target: str = ...,
    reference: Union[None, Path, Profile] = ...,
    from_: Optional[float] = ...,
    to: Optional[float] = ...,
) -> dict[str, Any]: ...
def render(
    array: npt.ArrayLike,
    sample_rate: float,
    mud: Optional[float] = ...,
    tightness: Optional[float] = ...,
    focus: Optional[float] = ...,
    mix: Optional[float] = ...,
    output_gain: Optional[float] = ...,
    apply_suggestion: bool = ...,
    at: Optional[float] = ...,
    target: str = ...,
    reference: Union[None, Path, Profile] = ...,
) -> npt.NDArray[np.float32]: ...
def profile(
    paths: Union[Path, Iterable[Path]], output: Optional[Path] = ..., jobs: Optional[int] = ...
) -> Profile: ...

class Catalogue:
    def __init__(self, path: Path) -> None: ...
    def done(
        self,
        path: Path,
        target: str = ...,
        from_: Optional[float] = ...,
        to: Optional[float] = ...,
        reference: Union[None, Path, Profile] = ...,
    ) -> Optional[dict[str, Any]]: ...
    def write(self, row: dict[str, Any]) -> None: ...

def catalogue_row(
    path: Path,
    target: str = ...,
    from_: Optional[float] = ...,
    to: Optional[float] = ...,
    reference: Union[None, Path, Profile] = ...,
) -> dict[str, Any]: ...
def catalogue(
    paths: Iterable[Path],
    db: Path,
    target: str = ...,
    from_: Optional[float] = ...,
    to: Optional[float] = ...,
    jobs: Optional[int] = ...,
    reference: Union[None, Path, Profile] = ...,
) -> dict[str, list[str]]: ...
