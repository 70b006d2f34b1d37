// The page's HTML and CSS as the site serves them: only comments and layout whitespace go;
// what the browser reads from tags, text, <pre> and strings stays byte for byte.
import { test } from '../support/limited-test.mjs';
import assert from 'node:assert/strict';
import { minifyHtml, minifyCss } from '../../scripts/minify-page.mjs';

test('HTML: comments and indentation between tags go; tags, text and verbatim elements stay', () => {
  const cases = [
    ['<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>', '<ul>\n<li>a</li>\n<li>b</li>\n</ul>'],
    ['<p>x</p>\n<!-- a note, <b>not</b> shown -->\n<p>y</p>', '<p>x</p>\n\n<p>y</p>'],
    // A space on one line between inline elements is shown: it stays.
    ['<b>a</b> <i>b</i>', '<b>a</b> <i>b</i>'],
    // A no-break space is text, not layout.
    ['<b>a</b>\u00a0\n  <i>b</i>', '<b>a</b>\u00a0\n  <i>b</i>'],
    ['<p>two\n    lines of text</p>', '<p>two\n    lines of text</p>'],
    ['<pre class="c">\n  <b>x</b>\n  <!-- kept -->\n</pre>\n  <p>', '<pre class="c">\n  <b>x</b>\n  <!-- kept -->\n</pre>\n<p>'],
    ['<textarea>\n  a\n</textarea>', '<textarea>\n  a\n</textarea>'],
    ['<meta\n      content="a > b;  <!-- c -->\n  d">\n  <p>', '<meta\n      content="a > b;  <!-- c -->\n  d">\n<p>'],
    ["<a title='x >\n  y'>z</a>", "<a title='x >\n  y'>z</a>"],
  ];
  for (const [html, want] of cases) assert.equal(minifyHtml(html), want, html);
});

test('CSS: comments and whitespace around braces and semicolons go; selectors, values and strings stay', () => {
  const cases = [
    ['a {\n  color: red;\n  margin: 0 auto;\n}\n', 'a{color: red;margin: 0 auto;}'],
    ['/* why */\n.a .b,\n.c > .d { x: 1 }', '.a .b, .c > .d{x: 1}'],
    ['.a/**/.b { }', '.a.b{}'],
    ['a :hover{x:y}', 'a :hover{x:y}'],
    ['a {\u00a0b: 1 }', 'a{\u00a0b: 1}'],
    ['a::before { content: "  /* not a comment */  {;}  "; }', 'a::before{content: "  /* not a comment */  {;}  ";}'],
    ["a { content: 'it\\'s  ;' }", "a{content: 'it\\'s  ;'}"],
    ['@media (max-width: 40rem) {\n  .a { b: calc(1px  +  2px); }\n}', '@media (max-width: 40rem){.a{b: calc(1px + 2px);}}'],
  ];
  for (const [css, want] of cases) assert.equal(minifyCss(css), want, css);
});

test('what is not closed is refused rather than cut', () => {
  for (const html of ['<p>a<!-- b', '<a title="x>']) assert.throws(() => minifyHtml(html), /not closed/);
  for (const css of ['a { b: 1 } /* c', 'a { content: "x }']) assert.throws(() => minifyCss(css), /not closed/);
});
