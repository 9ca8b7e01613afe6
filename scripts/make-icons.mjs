// Draws the program icon (1024 px, client/public/icon.png) and the tray
// template icon (44 px, host/resources/tray-template.png). Run by hand when the
// artwork changes; the outputs are committed.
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

// Coverage of the "Q" mark at a point of the unit square: a ring with a quill-like tail.
function mark(x, y) {
  const dx = x - 0.47, dy = y - 0.47;
  const r = Math.hypot(dx, dy);
  if (r > 0.2 && r < 0.29) return true;
  // tail: a slanted stroke from the ring towards the lower right
  const t = (x - 0.55 + (y - 0.55)) / 2;
  const d = Math.abs(x - 0.55 - (y - 0.55)) / Math.SQRT2;
  return t > 0 && t < 0.17 && d < 0.045 - t * 0.2;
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
