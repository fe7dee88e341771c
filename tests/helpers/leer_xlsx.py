#!/usr/bin/python3
"""Reads a workbook with openpyxl, an independent reader, and prints what a user would see as
JSON: the sheets in order, each with its rows of [value, type] cells (type "n" number, "s"
text, "f" formula, null for an empty cell) and its column widths by letter, and how many
formula elements the package's sheet parts hold."""
import json
import re
import sys
import warnings
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter

warnings.simplefilter("ignore")


def main(path):
    wb = openpyxl.load_workbook(path)
    out = []
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows():
            rows.append([None if c.value is None else [c.value, c.data_type] for c in row])
        widths = {}
        for d in ws.column_dimensions.values():
            if d.customWidth:
                for i in range(d.min, d.max + 1):
                    widths[get_column_letter(i)] = d.width
        out.append({"name": ws.title, "rows": rows, "widths": widths})
    with zipfile.ZipFile(path) as z:
        formulas = sum(len(re.findall(rb"<f[ >/]", z.read(n))) for n in z.namelist() if n.startswith("xl/worksheets/"))
    json.dump({"sheets": out, "formulas": formulas}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
