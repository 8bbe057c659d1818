"""Walks the service's OPDS 1.2 catalogue as a 1.2 reader would and checks what it reads.

Usage: check_opds1.py BASE_URL SEARCH_WORDS EXPECTED_TITLE. Every feed is parsed twice, by
feedparser and by an XML parser; the walk follows every navigation entry, every page, every
story's episodes, and the OpenSearch description to a search. Prints what breaks a rule and
exits 1 then; else prints the number of feeds read."""
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

import feedparser

ATOM = "{http://www.w3.org/2005/Atom}"
OS = "{http://a9.com/-/spec/opensearch/1.1/}"
OPDS = "{http://opds-spec.org/2010/catalog}"
NAV = "application/atom+xml;profile=opds-catalog;kind=navigation"
ACQ = "application/atom+xml;profile=opds-catalog;kind=acquisition"
OPEN_ACCESS = "http://opds-spec.org/acquisition/open-access"

base, words, expected = sys.argv[1], sys.argv[2], sys.argv[3]
problems = []
read = {}


def fetch(url):
    with urllib.request.urlopen(url) as answer:
        return answer.headers.get("Content-Type", ""), answer.read()


def feed(url, kind):
    if url in read:
        return read[url]
    content_type, body = fetch(url)
    if content_type != kind:
        problems.append(f"{url}: Content-Type {content_type}, not {kind}")
    parsed = feedparser.parse(body)
    if parsed.bozo:
        problems.append(f"{url}: feedparser: {parsed.bozo_exception}")
    root = ET.fromstring(body)
    if root.tag != ATOM + "feed":
        problems.append(f"{url}: the root is {root.tag}")
    for required in ("id", "title", "updated"):
        if root.find(ATOM + required) is None:
            problems.append(f"{url}: the feed has no {required}")
    for entry in root.findall(ATOM + "entry"):
        for required in ("id", "title", "updated"):
            if entry.find(ATOM + required) is None:
                problems.append(f"{url}: an entry has no {required}")
    links = {l.get("rel"): l for l in root.findall(ATOM + "link")}
    if "self" not in links or links["self"].get("type") != kind:
        problems.append(f"{url}: no self link of type {kind}")
    read[url] = (parsed, root)
    return read[url]


def absolute(url, href):
    return urllib.parse.urljoin(url, href)


def acquisition_pages(url):
    """Every page of an acquisition feed; its entries."""
    entries = []
    while url:
        parsed, root = feed(url, ACQ)
        entries.extend(parsed.entries)
        total = root.find(OS + "totalResults")
        following = [l for l in parsed.feed.links if l.get("rel") == "next"]
        url = absolute(url, following[0]["href"]) if following else None
    if total is not None and int(total.text) != len(entries):
        problems.append(f"{url}: totalResults {total.text}, {len(entries)} entries read")
    return entries


root_url = absolute(base, "/opds/")
parsed, root = feed(root_url, NAV)
if parsed.feed.get("title") != expected:
    problems.append(f"root title {parsed.feed.get('title')!r}")
stories_seen = 0
for entry in parsed.entries:
    subsections = [l for l in entry.links if l.get("rel") == "subsection"]
    if not subsections or subsections[0].get("type") != ACQ:
        problems.append(f"navigation entry {entry.get('title')} leads to no acquisition feed")
        continue
    for story in acquisition_pages(absolute(root_url, subsections[0]["href"])):
        stories_seen += 1
        kinds = {l.get("rel"): l for l in story.links}
        if OPEN_ACCESS not in kinds or kinds[OPEN_ACCESS].get("type") != "application/pdf":
            problems.append(f"story {story.get('title')} opens no PDF")
        if "subsection" not in kinds:
            problems.append(f"story {story.get('title')} leads to no episodes")
            continue
        for episode in acquisition_pages(absolute(root_url, kinds["subsection"]["href"])):
            pdfs = [l for l in episode.links
                    if l.get("rel") == OPEN_ACCESS and l.get("type") == "application/pdf"]
            if not pdfs or not pdfs[0]["href"].startswith("http"):
                problems.append(f"episode {episode.get('title')} has no PDF to fetch")
if stories_seen == 0:
    problems.append("no story reached from the root")

# The stories feed's genre facets: one group, one active facet.
_, stories_root = feed(absolute(root_url, "/opds/stories"), ACQ)
facets = [l for l in stories_root.findall(ATOM + "link")
          if l.get("rel") == "http://opds-spec.org/facet"]
if not facets or any(l.get(OPDS + "facetGroup") != "Genre" for l in facets) or \
        [l.get(OPDS + "activeFacet") for l in facets].count("true") != 1:
    problems.append("the stories feed's genre facets are not one group with one active facet")

# OpenSearch: the description the feed names, its template, a search.
search_links = [l for l in parsed.feed.links if l.get("rel") == "search"]
if not search_links or search_links[0].get("type") != "application/opensearchdescription+xml":
    problems.append("the root names no OpenSearch description")
else:
    description_url = absolute(root_url, search_links[0]["href"])
    content_type, body = fetch(description_url)
    description = ET.fromstring(body)
    urls = [u for u in description.findall(OS + "Url") if u.get("type") == ACQ]
    if description.tag != OS + "OpenSearchDescription" or not urls or \
            "{searchTerms}" not in urls[0].get("template", ""):
        problems.append("the OpenSearch description has no acquisition template")
    else:
        template = urls[0].get("template")
        search_url = absolute(description_url,
                              template.replace("{searchTerms}", urllib.parse.quote(words)))
        found = acquisition_pages(search_url)
        print("found:", "|".join(e.get("title") for e in found))

for problem in problems:
    print(problem)
print("feeds read:", len(read))
sys.exit(1 if problems else 0)
