"use strict";

// The catalogue page. The books come as one flat JSON array in the page,
// seven values per book in the order of the columns; they are searched,
// sorted and shown a page at a time, counted in the figures, and listed
// whole for printing. Every field reaches the page as text (textContent),
// never as markup.
(function () {
  const FIELDS = 7;
  const REG_NO = 0;
  const TITLE = 1;
  const AUTHOR = 2;
  const CLASS_NO = 3;
  const PRESS = 4;
  const DATE = 5;
  const PRICE = 6;
  const NUMBER_COLUMNS = [REG_NO, CLASS_NO];
  const LARGEST = 10;

  function byId(id) {
    return document.getElementById(id);
  }

  // The element's content replaced by the nodes (replaceChildren, which
  // browsers before 2020 lack).
  function refill(element, nodes) {
    element.textContent = "";
    if (nodes) element.appendChild(nodes);
  }

  const texts = JSON.parse(byId("texts").textContent);
  const books = JSON.parse(byId("books-data").textContent);
  const count = books.length / FIELDS;
  const lang = document.documentElement.lang;
  const numbers = new Intl.NumberFormat(lang);
  // Chinese in pinyin order, as readers look for it, whatever the page's
  // language.
  const collator = new Intl.Collator("zh-CN", { numeric: true });

  // A text with its %s replaced, in order, by the values.
  function say(text, ...values) {
    let next = 0;
    return text.replace(/%s/g, () => String(values[next++]));
  }

  // What a search compares: full-width and half-width forms as one (NFKC,
  // only where a text has such a form), letters without their case.
  const WIDE = /[\u3000\uFF01-\uFFEF]/;
  function fold(text) {
    return (WIDE.test(text) ? text.normalize("NFKC") : text).toLowerCase();
  }

  const state = {
    query: "",
    filter: null, // { column, value }: only the books whose field is the value
    sortColumn: -1, // -1: in the catalogue's own order
    descending: false,
    page: 0,
    pageSize: 50,
  };
  let keys = null; // each book's title, author and press, folded, for the search
  let selection = null; // the books shown, in order, by index
  const orders = new Map(); // "column direction" to the books in that order

  function searchKeys() {
    if (keys === null) {
      keys = new Array(count);
      for (let i = 0, at = 0; i < count; ++i, at += FIELDS)
        keys[i] = fold(books[at + TITLE] + "\n" + books[at + AUTHOR] + "\n" + books[at + PRESS]);
    }
    return keys;
  }

  // A price that is a number: digits, perhaps a point and more digits; its
  // whole and fraction apart (the fraction in units of 1e-9), so that sums
  // are exact.
  const PRICE_NUMBER = /^([0-9]{1,10})(?:\.([0-9]{0,9}))?$/;
  function priceOf(text) {
    const found = PRICE_NUMBER.exec(fold(text).trim());
    if (found === null) return null;
    const fraction = found[2] || "";
    return {
      whole: Number(found[1]),
      fraction: Number((fraction + "000000000").slice(0, 9)),
      digits: fraction.length,
      value: Number(found[1] + "." + (fraction || "0")),
    };
  }

  // Each text value's place in pinyin order, by book.
  function textRanks(column) {
    const distinct = new Map();
    for (let at = column; at < books.length; at += FIELDS) distinct.set(books[at], 0);
    const values = Array.from(distinct.keys()).sort(collator.compare);
    for (let rank = 0; rank < values.length; ++rank) distinct.set(values[rank], rank);
    const ranks = new Float64Array(count);
    for (let i = 0, at = column; i < count; ++i, at += FIELDS) ranks[i] = distinct.get(books[at]);
    return ranks;
  }

  // The books sorted by the column, ties in the catalogue's order. Prices
  // that are numbers go by value, before the rest.
  function orderOf(column, descending) {
    const name = column + (descending ? " down" : " up");
    let order = orders.get(name);
    if (order) return order;
    let first;
    let second = null;
    if (NUMBER_COLUMNS.includes(column)) {
      first = new Float64Array(count);
      for (let i = 0; i < count; ++i) first[i] = books[i * FIELDS + column];
    } else if (column === PRICE) {
      first = new Float64Array(count);
      for (let i = 0; i < count; ++i) {
        const price = priceOf(books[i * FIELDS + PRICE]);
        first[i] = price === null ? Infinity : price.value;
      }
      second = textRanks(column);
    } else {
      first = textRanks(column);
    }
    const sign = descending ? -1 : 1;
    order = new Uint32Array(count);
    for (let i = 0; i < count; ++i) order[i] = i;
    order.sort((a, b) => {
      let by = first[a] === first[b] ? 0 : first[a] < first[b] ? -1 : 1;
      if (by === 0 && second !== null) by = second[a] - second[b];
      return sign * by || a - b;
    });
    orders.set(name, order);
    return order;
  }

  // The books that the search and the author's or press's filter let
  // through, in the order chosen.
  function select() {
    const query = fold(state.query.trim());
    const number = /^[+-]?[0-9]{1,10}$/.test(query) ? Number(query) : NaN;
    const filter = state.filter;
    const order = state.sortColumn >= 0 ? orderOf(state.sortColumn, state.descending) : null;
    if (query === "" && filter === null) {
      if (order !== null) return order;
      const all = new Uint32Array(count);
      for (let i = 0; i < count; ++i) all[i] = i;
      return all;
    }
    const found = query === "" ? null : searchKeys();
    const chosen = [];
    for (let j = 0; j < count; ++j) {
      const i = order === null ? j : order[j];
      const at = i * FIELDS;
      if (filter !== null && books[at + filter.column] !== filter.value) continue;
      if (
        found !== null &&
        !found[i].includes(query) &&
        books[at + REG_NO] !== number &&
        books[at + CLASS_NO] !== number
      )
        continue;
      chosen.push(i);
    }
    return chosen;
  }

  function cell(row, text, className) {
    const td = document.createElement("td");
    if (className) td.className = className;
    td.textContent = text;
    row.appendChild(td);
    return td;
  }

  // The book's row; the author and the press as buttons that show all the
  // books of theirs, where `links`.
  function bookRow(book, links) {
    const row = document.createElement("tr");
    const at = book * FIELDS;
    for (let column = 0; column < FIELDS; ++column) {
      const value = books[at + column];
      const number = NUMBER_COLUMNS.includes(column);
      if (links && (column === AUTHOR || column === PRESS) && value !== "") {
        const td = cell(row, "");
        const button = document.createElement("button");
        button.type = "button";
        button.className = "link";
        button.dataset.column = column;
        button.dataset.book = book;
        button.title = say(column === AUTHOR ? texts.show_author : texts.show_press, value);
        button.textContent = value;
        td.appendChild(button);
      } else {
        cell(row, String(value), number ? "number" : "");
      }
    }
    return row;
  }

  function render() {
    const total = selection.length;
    const pages = Math.max(1, Math.ceil(total / state.pageSize));
    state.page = Math.max(0, Math.min(state.page, pages - 1));
    const start = state.page * state.pageSize;
    const end = Math.min(total, start + state.pageSize);
    const rows = document.createDocumentFragment();
    for (let j = start; j < end; ++j) rows.appendChild(bookRow(selection[j], true));
    if (total === 0) {
      const row = document.createElement("tr");
      cell(row, count === 0 ? texts.no_books : texts.no_match).colSpan = FIELDS;
      rows.appendChild(row);
    }
    refill(byId("rows"), rows);

    const shown = byId("count");
    shown.dataset.count = total;
    shown.textContent =
      state.query.trim() === "" && state.filter === null
        ? say(texts.count_all, numbers.format(total))
        : say(texts.count_found, numbers.format(total), numbers.format(count));
    byId("page-status").textContent = say(
      texts.page_status,
      numbers.format(state.page + 1),
      numbers.format(pages),
    );
    byId("page-first").disabled = state.page === 0;
    byId("page-previous").disabled = state.page === 0;
    byId("page-next").disabled = state.page >= pages - 1;
    byId("page-last").disabled = state.page >= pages - 1;
    for (const button of document.querySelectorAll("#books th button")) {
      const column = Number(button.dataset.column);
      const sort =
        column !== state.sortColumn ? "none" : state.descending ? "descending" : "ascending";
      button.parentElement.setAttribute("aria-sort", sort);
    }
    const filter = byId("filter");
    filter.hidden = state.filter === null;
    if (state.filter !== null)
      byId("filter-text").textContent = say(
        state.filter.column === AUTHOR ? texts.filter_author : texts.filter_press,
        state.filter.value,
      );
  }

  function update() {
    selection = select();
    render();
  }

  // The list that prints: every book chosen, as sorted, without controls.
  function fillPrintList() {
    const rows = document.createDocumentFragment();
    for (let j = 0; j < selection.length; ++j) rows.appendChild(bookRow(selection[j], false));
    refill(byId("print-rows"), rows);
  }

  // A sum of prices, exact: whole units (in a BigInt once they grow past
  // what a double holds exactly) and billionths.
  function sumStart() {
    return { large: 0n, whole: 0, fraction: 0, digits: 0 };
  }

  function sumAdd(sum, price) {
    sum.whole += price.whole;
    sum.fraction += price.fraction;
    if (sum.fraction >= 1e9) {
      sum.whole += Math.floor(sum.fraction / 1e9);
      sum.fraction %= 1e9;
    }
    if (sum.whole >= 2 ** 52) {
      sum.large += BigInt(sum.whole);
      sum.whole = 0;
    }
    if (price.digits > sum.digits) sum.digits = price.digits;
  }

  // The sum with as many decimals as its most precise price, at least two:
  // "1234.50", and as shown, "1,234.50".
  function sumText(sum, grouped) {
    const whole = sum.large + BigInt(sum.whole);
    const decimals = String(sum.fraction).padStart(9, "0").slice(0, Math.max(2, sum.digits));
    return (grouped ? whole.toLocaleString(lang) : String(whole)) + "." + decimals;
  }

  function tally(groups, key, price) {
    let group = groups.get(key);
    if (group === undefined) {
      group = { key: key, books: 0, sum: sumStart() };
      groups.set(key, group);
    }
    group.books += 1;
    if (price !== null) sumAdd(group.sum, price);
  }

  function decadeOf(date) {
    const year = /^[0-9]{4}/.exec(fold(date));
    return year === null ? "" : Math.floor(Number(year[0]) / 10) * 10;
  }

  // The ten groups with the most books, then one for all the others; the
  // ten by their count, or by their keys when `inKeyOrder`.
  function largest(groups, compareKeys, inKeyOrder) {
    const all = Array.from(groups.values());
    all.sort((a, b) => b.books - a.books || compareKeys(a.key, b.key));
    const shown = all.slice(0, LARGEST);
    if (inKeyOrder) shown.sort((a, b) => compareKeys(a.key, b.key));
    if (all.length > LARGEST) {
      const rest = { key: null, books: 0, sum: sumStart(), groups: all.length - LARGEST };
      for (const group of all.slice(LARGEST)) {
        rest.books += group.books;
        rest.sum.large += group.sum.large;
        sumAdd(rest.sum, {
          whole: group.sum.whole,
          fraction: group.sum.fraction,
          digits: group.sum.digits,
        });
      }
      shown.push(rest);
    }
    return shown;
  }

  const SVG = "http://www.w3.org/2000/svg";
  function svgElement(name, attributes) {
    const element = document.createElementNS(SVG, name);
    for (const [attribute, value] of Object.entries(attributes))
      element.setAttribute(attribute, String(value));
    return element;
  }

  // A bar for each group, as long as its count of books.
  function drawChart(svg, groups, labelOf) {
    const width = 640;
    const labelWidth = 190;
    const countWidth = 80;
    const bar = 20;
    const step = 28;
    const height = Math.max(step, groups.length * step + 8);
    svg.setAttribute("viewBox", "0 0 " + width + " " + height);
    svg.setAttribute("width", width);
    svg.setAttribute("height", height);
    const most = Math.max(1, ...groups.map((group) => group.books));
    const shapes = document.createDocumentFragment();
    groups.forEach((group, index) => {
      const y = 4 + index * step;
      const label = labelOf(group);
      const length = Math.max(1, ((width - labelWidth - countWidth) * group.books) / most);
      const shown = label.length > 14 ? label.slice(0, 13) + "\u2026" : label;
      const item = svgElement("g", {});
      const name = svgElement("text", {
        x: labelWidth - 8,
        y: y + bar * 0.7,
        "text-anchor": "end",
      });
      name.textContent = shown;
      const title = svgElement("title", {});
      title.textContent = label;
      const rect = svgElement("rect", { x: labelWidth, y: y, width: length, height: bar });
      const value = svgElement("text", { x: labelWidth + length + 6, y: y + bar * 0.7 });
      value.textContent = numbers.format(group.books);
      item.append(title, name, rect, value);
      shapes.appendChild(item);
    });
    refill(svg, shapes);
  }

  function drawFigure(id, groups, labelOf) {
    const figure = byId(id);
    drawChart(figure.querySelector("svg"), groups, labelOf);
    const rows = document.createDocumentFragment();
    for (const group of groups) {
      const row = document.createElement("tr");
      const name = document.createElement("th");
      name.scope = "row";
      name.textContent = labelOf(group);
      row.appendChild(name);
      cell(row, numbers.format(group.books), "number").dataset.value = group.books;
      cell(row, sumText(group.sum, true), "number").dataset.value = sumText(group.sum, false);
      rows.appendChild(row);
    }
    refill(figure.querySelector("tbody"), rows);
  }

  function compareNumbers(a, b) {
    return a - b;
  }

  function compareTexts(a, b) {
    return collator.compare(a, b);
  }

  // Decades in order, the books of no known year last.
  function compareDecades(a, b) {
    if (a === "" || b === "") return (a === "") - (b === "");
    return a - b;
  }

  function drawFigures() {
    const total = sumStart();
    let notNumbers = 0;
    const byClass = new Map();
    const byDecade = new Map();
    const byPress = new Map();
    for (let at = 0; at < books.length; at += FIELDS) {
      const price = priceOf(books[at + PRICE]);
      if (price === null) notNumbers += 1;
      else sumAdd(total, price);
      tally(byClass, books[at + CLASS_NO], price);
      tally(byDecade, decadeOf(books[at + DATE]), price);
      tally(byPress, books[at + PRESS], price);
    }
    const shelf = byId("total-books");
    shelf.textContent = numbers.format(count);
    shelf.dataset.value = count;
    const value = byId("total-value");
    value.textContent = sumText(total, true);
    value.dataset.value = sumText(total, false);
    const odd = byId("total-not-numbers");
    odd.textContent = numbers.format(notNumbers);
    odd.dataset.value = notNumbers;
    const rest = (group) => say(texts.figure_rest, numbers.format(group.groups));
    drawFigure("figure-class", largest(byClass, compareNumbers), (group) =>
      group.key === null ? rest(group) : String(group.key),
    );
    drawFigure("figure-decade", largest(byDecade, compareDecades, true), (group) =>
      group.key === null
        ? rest(group)
        : group.key === ""
          ? texts.no_year
          : say(texts.decade, group.key),
    );
    drawFigure("figure-press", largest(byPress, compareTexts), (group) =>
      group.key === null ? rest(group) : group.key === "" ? texts.no_press : group.key,
    );
    document.body.dataset.figures = "drawn";
  }

  function showPage(page) {
    state.page = page;
    render();
  }

  function start() {
    const search = byId("search");
    search.addEventListener("input", () => {
      state.query = search.value;
      state.page = 0;
      update();
    });
    for (const button of document.querySelectorAll("#books th button")) {
      button.addEventListener("click", () => {
        const column = Number(button.dataset.column);
        state.descending = state.sortColumn === column ? !state.descending : false;
        state.sortColumn = column;
        state.page = 0;
        update();
      });
    }
    byId("rows").addEventListener("click", (event) => {
      const button = event.target.closest("button.link");
      if (button === null) return;
      const column = Number(button.dataset.column);
      state.filter = {
        column: column,
        value: books[Number(button.dataset.book) * FIELDS + column],
      };
      state.query = "";
      search.value = "";
      state.page = 0;
      update();
      byId("filter-clear").focus();
    });
    byId("filter-clear").addEventListener("click", () => {
      state.filter = null;
      state.page = 0;
      update();
      search.focus();
    });
    byId("page-first").addEventListener("click", () => showPage(0));
    byId("page-previous").addEventListener("click", () => showPage(state.page - 1));
    byId("page-next").addEventListener("click", () => showPage(state.page + 1));
    byId("page-last").addEventListener("click", () => showPage(Infinity));
    const size = byId("page-size");
    state.pageSize = Number(size.value);
    size.addEventListener("change", () => {
      const first = state.page * state.pageSize;
      state.pageSize = Number(size.value);
      showPage(Math.floor(first / state.pageSize));
    });
    // The printed list is made for printing only, and let go after.
    const emptyPrintList = () => refill(byId("print-rows"));
    window.addEventListener("beforeprint", fillPrintList);
    window.addEventListener("afterprint", emptyPrintList);
    const printing = window.matchMedia("print");
    const onPrinting = (event) => (event.matches ? fillPrintList() : emptyPrintList());
    // Safari before 14 has only the older addListener.
    if (printing.addEventListener) printing.addEventListener("change", onPrinting);
    else printing.addListener(onPrinting);
    update();
    // Marks for the benchmark (bench/html_catalogue.py), which times them
    // from the start of the page's loading.
    performance.mark("catalogue-first-page");
    // The figures and the search's texts once the first page is painted (a
    // task after the next frame), or at once in a page not shown, which
    // has no frames.
    const afterPaint = (then) =>
      document.hidden ? setTimeout(then, 0) : requestAnimationFrame(() => setTimeout(then, 0));
    afterPaint(() => {
      performance.mark("catalogue-first-page-shown");
      drawFigures();
      performance.mark("catalogue-figures");
      setTimeout(() => {
        searchKeys();
        performance.mark("catalogue-search-ready");
      }, 0);
    });
  }

  start();
})();
