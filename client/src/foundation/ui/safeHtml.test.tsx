import { cleanup, render } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { executableParts } from "./inertDom";
import { SafeHtml, sanitizeHtml } from "./SafeHtml";

afterEach(cleanup);

function shown(html: string): HTMLElement {
  const { container } = render(<SafeHtml html={html} />);
  return container.firstElementChild as HTMLElement;
}

// Help answers come from the service and are treated as hostile.
const hostile: [string, string][] = [
  ["script element", "<p>Hi</p><script>alert(1)</script>"],
  ["script with odd case and spacing", "<ScRiPt >alert(1)</sCrIpT >"],
  ["script split by a broken tag", "<scr<script>ipt>alert(1)</script>"],
  ["event attribute", '<p onclick="alert(1)">tap</p>'],
  ["event attribute in capitals", '<img src="https://x.example/a.png" ONERROR="alert(1)">'],
  ["event attribute without quotes or space", "<img/src=x/onerror=alert(1)>"],
  ["event on body", "<body onload=alert(1)>"],
  ["javascript link", '<a href="javascript:alert(1)">x</a>'],
  ["javascript link in mixed case", '<a href="JaVaScRiPt:alert(1)">x</a>'],
  ["javascript link with entities", '<a href="&#106;&#97;vascript&#58;alert(1)">x</a>'],
  ["javascript link with hex entities and no semicolons", '<a href="&#x6A&#x61vascript&#x3Aalert(1)">x</a>'],
  ["javascript link with a tab inside", '<a href="java\tscript:alert(1)">x</a>'],
  ["javascript link with an encoded tab", '<a href="java&#x09;script:alert(1)">x</a>'],
  ["javascript link with leading spaces and controls", '<a href=" \u0001 javascript:alert(1)">x</a>'],
  ["vbscript link", '<a href="vbscript:msgbox(1)">x</a>'],
  ["data link", '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>'],
  ["data picture", '<img src="data:image/svg+xml,<svg onload=alert(1)>">'],
  ["data video", '<video src="data:video/mp4;base64,AAAA"></video>'],
  ["file picture", '<img src="file:///etc/passwd">'],
  [
    "foreign scheme in a picture list",
    '<img src="https://x.example/a.png" srcset="data:image/png;base64,AA 2x">',
  ],
  ["form posting to script", '<form action="javascript:alert(1)"><button>go</button></form>'],
  ["button formaction", '<button formaction="javascript:alert(1)">go</button>'],
  ["svg with onload", "<svg onload=alert(1)><circle r=5></circle></svg>"],
  ["svg link with xlink:href", '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>'],
  ["svg script", "<svg><script>alert(1)</script></svg>"],
  ["svg foreignObject", "<svg><foreignObject><img src=x onerror=alert(1)></foreignObject></svg>"],
  [
    "svg animate on href",
    '<svg><a><animate attributeName="href" to="javascript:alert(1)"/><text>x</text></a></svg>',
  ],
  ["mathml link", '<math><mi xlink:href="javascript:alert(1)">x</mi></math>'],
  ["mathml mtext escape", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>"],
  ["namespace confusion", "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>"],
  ["iframe", '<iframe src="https://x.example/"></iframe>'],
  ["iframe srcdoc", '<iframe srcdoc="<script>alert(1)</script>"></iframe>'],
  ["object and embed", '<object data="javascript:alert(1)"></object><embed src="javascript:alert(1)">'],
  ["base element", '<base href="javascript:/"><a href="x">x</a>'],
  ["meta refresh", '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">'],
  [
    "style element",
    "<p>x</p><style>body{background:url(https://x.example/t)}input[value^=a]{background:red}</style>",
  ],
  ["link element", '<link rel="stylesheet" href="https://x.example/a.css">'],
  ["template holding script", "<template><script>alert(1)</script><img src=x onerror=alert(1)></template>"],
  ["noscript trick", '<noscript><p title="</noscript><img src=x onerror=alert(1)>">'],
  ["comment trick", "<!--<img src=x onerror=alert(1)>--><p>ok</p><!-- --!><img src=x onerror=alert(1)>"],
  ["CDATA trick", "<![CDATA[<img src=x onerror=alert(1)>]]>"],
  ["unclosed attribute", '<a href="https://x.example/ onclick=alert(1) x="'],
  ["nested anchors", '<a href="https://a.example/"><a href="javascript:alert(1)">x</a></a>'],
  ["window opened with its opener", '<a href="https://x.example/" target="_blank" rel="opener">x</a>'],
  ["named target", '<a href="https://x.example/" target="top">x</a>'],
  ["area with javascript", '<map><area href="javascript:alert(1)"></map>'],
  [
    "poster and background",
    '<video poster="javascript:alert(1)"></video><table background="javascript:alert(1)">',
  ],
  ["blockquote cite", '<blockquote cite="javascript:alert(1)">q</blockquote>'],
];

describe("help answers", () => {
  it.each(hostile)("%s leaves nothing that runs", (_, html) => {
    expect(executableParts(shown(html))).toEqual([]);
  });

  it("keeps the words around what it removes", () => {
    const answer = shown(
      '<p onclick="steal()">Open <b>Settings</b><script>alert(1)</script>, then Alerts.</p>',
    );
    expect(answer.innerHTML).toBe("<p>Open <b>Settings</b>, then Alerts.</p>");
  });

  // [html, the attribute that must remain, its value]
  const kept: [string, string, string][] = [
    ['<a href="https://quillmere.example/help">help</a>', "href", "https://quillmere.example/help"],
    ['<a href="http://quillmere.example/">x</a>', "href", "http://quillmere.example/"],
    ['<a href="mailto:help@quillmere.example">mail</a>', "href", "mailto:help@quillmere.example"],
    ['<a href="tel:+15550100">call</a>', "href", "tel:+15550100"],
    ['<a href="ftp://files.example/a">x</a>', "href", "ftp://files.example/a"],
    ['<a href="sms:+15550100">x</a>', "href", "sms:+15550100"],
    ['<a href="xmpp:help@quillmere.example">x</a>', "href", "xmpp:help@quillmere.example"],
    ['<a href="matrix:r/help:example.org">x</a>', "href", "matrix:r/help:example.org"],
    ['<a href="/settings">x</a>', "href", "/settings"],
    ['<a href="#alerts">x</a>', "href", "#alerts"],
    ['<img src="https://cdn.example/a.png" alt="a">', "src", "https://cdn.example/a.png"],
  ];

  it.each(kept)("keeps %s", (html, attr, value) => {
    expect(shown(html).firstElementChild?.getAttribute(attr)).toBe(value);
  });

  it("keeps ordinary structure", () => {
    const html =
      "<h3>Alerts</h3><ol><li>One</li><li><em>Two</em></li></ol><table><tbody><tr><td>c</td></tr></tbody></table>";
    expect(sanitizeHtml(html)).toBe(html);
  });

  it("renders nothing for an absent answer", () => {
    expect(shown(null as unknown as string).innerHTML).toBe("");
  });

  it("leaves nothing that runs from any mix of hostile pieces", () => {
    const piece = fc.constantFrom(
      "<script>",
      "</script>",
      "<svg",
      "<math>",
      "<mtext>",
      "<style>",
      "</style>",
      "<img src=x",
      " onerror=alert(1)",
      " href=javascript:alert(1)",
      ' href="data:text/html,x"',
      " xlink:href=vbscript:x",
      "<a",
      "<iframe",
      "<form",
      ">",
      "/>",
      '"',
      "'",
      "<!--",
      "-->",
      "<template>",
      "<noscript>",
      "&#106;",
      "JAVASCRIPT:",
      "<p>",
      "text",
      " target=_blank",
      "<base",
      "<object data=javascript:x",
      "</",
    );
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 24 }), (pieces) => {
        const host = document.createElement("div");
        host.innerHTML = sanitizeHtml(pieces.join(""));
        expect(executableParts(host)).toEqual([]);
      }),
      { numRuns: 400 },
    );
  });
});
