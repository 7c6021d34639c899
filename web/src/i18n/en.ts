// English table of the page's texts and of the back end's message keys.
import table from './en.json';

export const en = table;
