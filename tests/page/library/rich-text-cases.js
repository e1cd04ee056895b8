// Cases shared by the node suite (happy-dom's parser) and the Chromium suite (the
// real parser), so both check the same rules.

export const SANITIZE_CASES = [
  ['image with an error handler', '<img src=x onerror="alert(1)">', ''],
  ['svg with a load handler and text', '<p>a<svg onload="alert(1)"><text>hidden</text></svg>b</p>', '<p>ab</p>'],
  ['script element and its text', '<p>a<script>alert("x")</script>b</p>', '<p>ab</p>'],
  ['inline frame with a document', '<div><iframe srcdoc="<b onmouseover=x>y</b>" src="javascript:alert(1)">f</iframe>ok</div>', '<div>ok</div>'],
  ['nested frames, object and embed', '<iframe><iframe>x</iframe></iframe><object data="x.swf"><embed src="y">t</object>', ''],
  ['style element in the body', '<p>a</p><style>p { color: red }</style>', '<p>a</p>'],
  ['template and math', '<template><p>t</p></template><math><mi>x</mi></math>z', 'z'],
  ['event and other attributes on kept tags', '<p onclick="x" class="c" id="i" data-x="1" title="t">t</p>', '<p>t</p>'],
  ['span with a style', '<span style="color:red;background:url(javascript:x)">s</span>', '<span>s</span>'],
  ['script URL link keeps its text', '<a href="javascript:alert(1)">click</a>', '<a>click</a>'],
  ['script URL in odd case and blanks', '<a href="  JaVaScRiPt:alert(1)">x</a>', '<a>x</a>'],
  ['data URL link', '<a href="data:text/html,<script>alert(1)</script>">d</a>', '<a>d</a>'],
  ['relative link', '<a href="/api/x">r</a>', '<a>r</a>'],
  ['mailto in capitals is kept', '<a href="MAILTO:someone@example.com">m</a>', '<a href="MAILTO:someone@example.com">m</a>'],
  ['https link keeps only its target', '<a href="https://example.com/?a=1&amp;b=2" target="_blank" onclick="x">w</a>', '<a href="https://example.com/?a=1&amp;b=2">w</a>'],
  ['http link with blanks is trimmed', '<a href="  http://example.com  ">h</a>', '<a href="http://example.com">h</a>'],
  ['table becomes nested blocks, one per cell', '<table><tr><td>a</td><td>b</td></tr></table>', '<div><div><div><div>a</div><div>b</div></div></div></div>'],
  ['block containers without a rich form', '<section><article><p>x</p></article></section><pre>y</pre>', '<div><div><p>x</p></div></div><div>y</div>'],
  ['unknown inline tags are unwrapped', '<font color="red">a</font><code>b</code><mark>c</mark>', 'abc'],
  ['form controls leave only readable text', '<form action="javascript:x"><input value="v"><button formaction="javascript:y">Go</button></form>', 'Go'],
  ['comments are dropped', 'a<!-- <img src=x onerror=alert(1)> -->b', 'ab'],
  ['escaped markup stays text', '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp;</p>', '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp;</p>'],
  ['kept structure', '<h1>T</h1><h6>s</h6><ul><li>a</li></ul><ol><li>b</li></ol><blockquote>q</blockquote>', '<h1>T</h1><h6>s</h6><ul><li>a</li></ul><ol><li>b</li></ol><blockquote>q</blockquote>'],
  ['kept inline formatting', '<p><strong>s</strong><em>e</em><b>b</b><i>i</i><u>u</u>x<br>y</p>', '<p><strong>s</strong><em>e</em><b>b</b><i>i</i><u>u</u>x<br>y</p>'],
  ['link inside svg goes with the svg', '<svg><a href="https://example.com"><text>t</text></a></svg>ok', 'ok'],
  ['head elements in the input', '<title>T</title><meta http-equiv="refresh" content="0;url=javascript:x"><link rel="stylesheet" href="x.css">b', 'b'],
  ['empty input', '', ''],
];

// [name, item, plain text, word count]
export const PLAIN_CASES = [
  ['two paragraphs of one word each', { rich: '<p>one</p><p>two</p>' }, 'one\ntwo', 2],
  ['inline tags join', { rich: '<p><b>to</b>gether</p>' }, 'together', 1],
  ['line break element', { rich: '<p>a<br>b</p>' }, 'a\nb', 2],
  ['table cells stay apart', { rich: '<table><tr><td>left</td><td>right</td></tr></table>' }, 'left\nright', 2],
  ['style element in the body counts nothing', { rich: '<p>one two</p><style>.lots .of .words { color: red }</style>' }, 'one two', 2],
  ['non-readable content', { rich: '<p>a<svg><text>no</text></svg><script>no()</script><img alt="no"><iframe>no</iframe>b</p><template>no</template><math><mi>no</mi></math>' }, 'ab', 1],
  ['runs of blanks and lines collapse', { rich: '<div>  a   b </div>\n\n<div>\n  c </div><p></p><p>d</p>' }, 'a b\nc\nd', 4],
  ['plain text is returned as written', { text: '  raw   text \n', rich: '<p>ignored words here</p>' }, '  raw   text \n', 2],
  ['empty plain text wins over rich text', { text: '', rich: '<p>a b c</p>' }, '', 0],
  ['no words at all', { rich: null }, '', 0],
  ['a missing item', null, '', 0],
  ['headings and list items are lines', { rich: '<h2>Intro</h2><ul><li>first point</li><li>second</li></ul>' }, 'Intro\nfirst point\nsecond', 4],
];

// Plain text through textToHtml and back through plainTextOf.
export const ROUND_TRIPS = [
  ['less-than and ampersand', 'if a < b && c > d then <stop> & go', 'if a < b && c > d then <stop> & go'],
  ['line breaks in a paragraph', 'line one\nline two', 'line one\nline two'],
  ['paragraphs at blank lines', 'first\n   \nsecond\r\n\r\nthird', 'first\nsecond\nthird'],
  ['text that looks like markup', '<img src=x onerror=alert(1)>&amp;', '<img src=x onerror=alert(1)>&amp;'],
];

const FRAGMENTS = [
  '<img src=x onerror=alert(1)>', '<svg onload=alert(1)><g><text>s</text></g></svg>', '<script>alert(1)</script>',
  '<iframe srcdoc="<script>x</script>"></iframe>', '<a href="javascript:x" onclick="y">l</a>', '<a href="https://ok.example/">k</a>',
  '<p style="x:y" onmouseover="z">p', '</p>', '<div data-a="1" class="k">', '</div>', '<table><tr><td>c', '</td></tr></table>',
  '<math><mtext><img src=x onerror=alert(1)></mtext></math>', '<style>@import "x"</style>', '<object data=x>',
  '<embed src=x>', '<b>', '</b>', '<u>u</u>', '<form><input autofocus onfocus=alert(1)></form>', 'word ', '&lt;b&gt;',
  '<!--c-->', '<noscript><img src=x onerror=alert(2)></noscript>', '<details open ontoggle=alert(1)>d</details>',
  '<video><source onerror=alert(1)></video>', '<a href=" mailto:a@b.example ">m</a>', '<svg><foreignObject><p>f</p></foreignObject></svg>',
  '<base href="javascript:x">', '<marquee onstart=alert(1)>m</marquee>', '<li>', '<h3 id=x>', '</h3>',
];

// Deterministic hostile documents made of the fragments above.
export function hostileDocuments(count = 150, seed = 7) {
  let x = seed;
  const next = () => { x = (x * 1103515245 + 12345) % 2147483648; return x; };
  const docs = [];
  for (let i = 0; i < count; i++) {
    let s = '';
    const n = 3 + (next() % 12);
    for (let j = 0; j < n; j++) s += FRAGMENTS[next() % FRAGMENTS.length];
    docs.push(s);
  }
  return docs;
}

const KEPT = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'LI', 'BLOCKQUOTE', 'STRONG', 'EM', 'B', 'I', 'U', 'BR', 'A', 'SPAN', 'DIV']);

// What is wrong with sanitised output: any element outside the kept tags, any
// attribute other than a web or mail link target on A.
export function violations(html, Parser) {
  const doc = new Parser().parseFromString(`<body>${html}</body>`, 'text/html');
  const bad = [];
  for (const el of doc.body.querySelectorAll('*')) {
    const tag = el.tagName.toUpperCase();
    if (!KEPT.has(tag)) bad.push(`tag ${tag}`);
    for (const attr of Array.from(el.attributes)) {
      const ok = tag === 'A' && attr.name === 'href' && /^(https?|mailto):/i.test(attr.value);
      if (!ok) bad.push(`${tag}[${attr.name}]`);
    }
  }
  return bad;
}
