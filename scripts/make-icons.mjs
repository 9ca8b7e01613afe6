// Draws the program icon (1024 px, client/public/icon.png), the tray template
// icon (44 px, host/resources/tray-template.png) and the same mark as a symbolic
// SVG for panels that recolour it (host/resources/tray-symbolic.svg). Run by hand
// when the artwork changes; the outputs are committed.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // depth
  ihdr[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The "Q" mark in the unit square: a ring, and a quill-like tail that starts inside it
// and tapers towards the lower right.
const RING = { cx: 0.47, cy: 0.47, inner: 0.2, outer: 0.29 };
const TAIL = { x: 0.55, y: 0.55, length: 0.17, width: 0.045, taper: 0.2 };

// Coverage of the mark at a point of the unit square.
function mark(x, y) {
  const r = Math.hypot(x - RING.cx, y - RING.cy);
  if (r > RING.inner && r < RING.outer) return true;
  const t = (x - TAIL.x + (y - TAIL.y)) / 2;
  const d = Math.abs(x - TAIL.x - (y - TAIL.y)) / Math.SQRT2;
  return t > 0 && t < TAIL.length && d < TAIL.width - t * TAIL.taper;
}

// The mark as a 16-unit symbolic icon: one colour, paths only (GTK recolours rect, circle
// and path fills; KDE recolours the ColorScheme-Text class through currentColor).
function symbolicSvg() {
  const u = 16;
  const n = (v) => String(Math.round(v * u * 1000) / 1000);
  const circle = (r) =>
    `M ${n(RING.cx + r)} ${n(RING.cy)} A ${n(r)} ${n(r)} 0 1 1 ${n(RING.cx - r)} ${n(RING.cy)} ` +
    `A ${n(r)} ${n(r)} 0 1 1 ${n(RING.cx + r)} ${n(RING.cy)} Z`;
  // The tail's corners: its half-width across the diagonal at both ends.
  const across = (t) => (TAIL.width - t * TAIL.taper) / Math.SQRT2;
  const corner = (t, side) => `${n(TAIL.x + t + side * across(t))} ${n(TAIL.y + t - side * across(t))}`;
  const tail = `M ${corner(0, 1)} L ${corner(TAIL.length, 1)} L ${corner(TAIL.length, -1)} L ${corner(0, -1)} Z`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <style id="current-color-scheme" type="text/css">.ColorScheme-Text { color: #bebebe; }</style>
  <path class="ColorScheme-Text" fill="currentColor" fill-rule="evenodd" d="${circle(RING.outer)} ${circle(RING.inner)}"/>
  <path class="ColorScheme-Text" fill="currentColor" d="${tail}"/>
</svg>
`;
}

function draw(size, { background, ink }) {
  const out = Buffer.alloc(size * size * 4);
  const ss = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let bg = 0, fg = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const x = (px + (sx + 0.5) / ss) / size, y = (py + (sy + 0.5) / ss) / size;
          if (background) {
            const m = 0.06, rad = 0.2; // rounded square
            const qx = Math.max(m + rad - x, 0, x - (1 - m - rad)), qy = Math.max(m + rad - y, 0, y - (1 - m - rad));
            if (Math.hypot(qx, qy) <= rad && x > m && x < 1 - m && y > m && y < 1 - m) bg++;
          }
          if (mark(x, y)) fg++;
        }
      }
      const n = ss * ss, i = (py * size + px) * 4;
      const a = background ? bg / n : fg / n;
      const f = background ? fg / n : 1;
      const col = background ? background.map((c, k) => Math.round(c * (1 - f) + ink[k] * f)) : ink;
      out[i] = col[0]; out[i + 1] = col[1]; out[i + 2] = col[2]; out[i + 3] = Math.round(a * 255);
    }
  }
  return png(size, out);
}

writeFileSync("client/public/icon.png", draw(1024, { background: [31, 58, 95], ink: [251, 248, 243] }));
writeFileSync("host/resources/tray-template.png", draw(44, { background: null, ink: [0, 0, 0] }));
writeFileSync("host/resources/tray-symbolic.svg", symbolicSvg());
