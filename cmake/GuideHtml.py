#!/usr/bin/env python3
"""Writes the user guide (docs/guide.md) as one HTML page with its pictures beside it, for reading
offline: GuideHtml.py DOCS_DIR OUT_DIR. Links into the repository's other documents become plain
text, since the page is read where those are not installed."""
import re
import shutil
import sys
from pathlib import Path

import markdown


def main():
    docs, out = Path(sys.argv[1]), Path(sys.argv[2])
    text = (docs / "guide.md").read_text(encoding="utf-8")
    pictures = sorted(set(re.findall(r"\]\(([^)#]+\.png)\)", text)))
    text = re.sub(r"\[([^\]]+)\]\((?!#)[^)]*\.md(#[^)]*)?\)", r"\1", text)
    body = markdown.markdown(text, extensions=["tables", "toc"], output_format="html")
    title = re.search(r"^# (.+)$", text, re.MULTILINE).group(1)
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    (out / "guide.html").write_text(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<title>{title}</title>\n"
        "<style>body{max-width:50em;margin:2em auto;padding:0 1em;font-family:sans-serif;line-height:1.5}"
        "img{max-width:100%}table{border-collapse:collapse}td,th{border:1px solid #999;padding:.2em .5em}"
        "</style>\n</head>\n<body>\n" + body + "\n</body>\n</html>\n",
        encoding="utf-8")
    for picture in pictures:
        (out / picture).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(docs / picture, out / picture)


if __name__ == "__main__":
    main()
