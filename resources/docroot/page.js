// The file exchange page: asks the device for its media files, links each one for download and
// reloads after an upload (the upload form posts to "/files", which answers with a redirect here).
'use strict';

(function () {
  // Reads the device's list reply, [{'name':'a.wav', 'id':0},{'name':'b.mid', 'id':1}] ("[]"
  // when empty). It is not JSON: names stand in apostrophes with "\\" and "\'" escaped, and
  // control characters, U+2028 and U+2029 as \uXXXX. Gives the names in order; throws a
  // SyntaxError on anything else, so that a damaged reply never shows half a list.
  function parseFileList(text) {
    const digits = /[0-9]{1,9}/y;
    const hex4 = /[0-9A-Fa-f]{4}/y;
    let pos = 0;

    function fail() {
      throw new SyntaxError('malformed file list at ' + pos);
    }
    function skipSpace() {
      while (pos < text.length && ' \t\r\n'.indexOf(text[pos]) >= 0) pos++;
    }
    function take(ch) {
      skipSpace();
      if (text[pos] !== ch) return false;
      pos++;
      return true;
    }
    function expect(ch) {
      if (!take(ch)) fail();
    }
    function quoted() {
      expect("'");
      let out = '';
      let start = pos;
      for (;;) {
        if (pos >= text.length) fail();
        const ch = text[pos];
        if (ch === "'") {
          out += text.slice(start, pos++);
          return out;
        }
        if (ch !== '\\') {
          pos++;
          continue;
        }
        out += text.slice(start, pos);
        const escaped = text[pos + 1];
        if (escaped === '\\' || escaped === "'") {
          out += escaped;
          pos += 2;
        } else if (escaped === 'u') {
          hex4.lastIndex = pos + 2;
          const code = hex4.exec(text);
          if (code === null) fail();
          out += String.fromCharCode(parseInt(code[0], 16));
          pos += 6;
        } else {
          fail();
        }
        start = pos;
      }
    }
    function integer() {
      skipSpace();
      digits.lastIndex = pos;
      const number = digits.exec(text);
      if (number === null) fail();
      pos += number[0].length;
      return Number(number[0]);
    }
    function entry() {
      expect('{');
      let name = null;
      let id = null;
      do {
        const key = quoted();
        expect(':');
        if (key === 'name' && name === null) {
          name = quoted();
        } else if (key === 'id' && id === null) {
          id = integer();
        } else {
          fail();
        }
      } while (take(','));
      expect('}');
      if (name === null || id === null) fail();
      return name;
    }

    const names = [];
    expect('[');
    if (!take(']')) {
      do {
        names.push(entry());
      } while (take(','));
      expect(']');
    }
    skipSpace();
    if (pos !== text.length) fail();
    return names;
  }

  const section = document.getElementById('list-section');
  const list = document.getElementById('files');
  const status = document.getElementById('status');

  function showStatus(text, isError) {
    status.textContent = text;
    status.classList.toggle('error', isError);
    section.removeAttribute('aria-busy');
  }

  // Every name is inserted as text, never as markup; its link asks for exactly that name.
  function showFiles(names) {
    const items = document.createDocumentFragment();
    names.forEach(function (name) {
      const item = document.createElement('li');
      let href = null;
      try {
        href = '/files/' + encodeURIComponent(name);
      } catch (e) {
        // A name with a lone surrogate cannot be asked for: it is shown without a link.
      }
      const label = document.createElement(href === null ? 'span' : 'a');
      label.textContent = name;
      if (href !== null) {
        label.href = href;
        label.download = name;
      }
      item.appendChild(label);
      items.appendChild(item);
    });
    list.replaceChildren(items);
    const count = names.length === 1 ? '1 file' : names.length + ' files';
    showStatus(names.length === 0 ? 'No files yet.' : count, false);
  }

  async function loadFiles() {
    list.replaceChildren();
    section.setAttribute('aria-busy', 'true');
    let text;
    try {
      const response = await fetch('/files', { cache: 'no-store' });
      if (!response.ok) {
        showStatus('The file list could not be loaded (HTTP ' + response.status + ').', true);
        return;
      }
      text = await response.text();
    } catch (e) {
      showStatus('The file list could not be loaded: the device does not answer.', true);
      return;
    }
    let names;
    try {
      names = parseFileList(text);
    } catch (e) {
      showStatus('The file list could not be read.', true);
      return;
    }
    showFiles(names);
  }

  loadFiles();
})();
