"""The build backend of the repository root's pyproject.toml.

setuptools' own backend with every hook run in python/, where the package
is defined. The directories a frontend passes (output first, metadata
third) are made absolute first, so that relative ones still mean the
same place.
"""

import os

from setuptools import build_meta as _setuptools

HERE = os.path.dirname(os.path.abspath(__file__))


def _in_package_dir(hook):
    def run(*args, **kwargs):
        args = [os.path.abspath(a) if i in (0, 2) and isinstance(a, str) else a
                for i, a in enumerate(args)]
        if isinstance(kwargs.get("metadata_directory"), str):
            kwargs["metadata_directory"] = os.path.abspath(kwargs["metadata_directory"])
        cwd = os.getcwd()
        os.chdir(HERE)
        try:
            return hook(*args, **kwargs)
        finally:
            os.chdir(cwd)

    run.__name__ = hook.__name__
    return run


for _name in ("get_requires_for_build_wheel", "prepare_metadata_for_build_wheel", "build_wheel",
              "get_requires_for_build_sdist", "build_sdist",
              "get_requires_for_build_editable", "prepare_metadata_for_build_editable",
              "build_editable"):
    if hasattr(_setuptools, _name):
        globals()[_name] = _in_package_dir(getattr(_setuptools, _name))
