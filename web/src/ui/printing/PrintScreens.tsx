// Whichever printing dialog is open, mounted afresh at each opening.

import { usePrintScreens } from '../../actions/printing';
import { BillOfMaterialsDialog } from './BillOfMaterialsDialog';
import { PrintLayoutDialog } from './PrintLayoutDialog';

export function PrintScreens() {
  const open = usePrintScreens((state) => state.open);
  const openings = usePrintScreens((state) => state.openings);
  if (open === 'bom') return <BillOfMaterialsDialog key={openings} />;
  if (open === 'print') return <PrintLayoutDialog key={openings} />;
  return null;
}
